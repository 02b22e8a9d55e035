// One scanner object over the text of one rule file, and the parse of it.
//
//   rule_scanner scanner(text);
//   int result = scanner.parse(params, stop_words, rules, path, includes,
//                              rule_params, err);
//
// The object owns the reentrant scanner (yylex_init ... yylex_destroy), its
// buffer over a copy of the text (read up to the first NUL byte, line count
// at 1, column count at 1) and the parse_value_pool that holds every token
// string, element list and parser stack block of the parse.  Its destructor
// frees all of it, so nothing leaks whichever way a parse ends, also when an
// exception leaves yyparse.  Lists that a parse has registered in the rule
// table belong to the table's owner, not to this object.
//
// It also knows where the text ends, and the scanner puts the end of input
// there: a syntax error at the end ("unexpected $end") names a line and a
// column that exist.
//
// Not copyable; one object serves one parse on one thread.  The
// constructor throws std::bad_alloc when the scanner cannot be made, and
// rule_syntax_error when flex reports a fatal error.
#ifndef WEXANLU_COMPILER_RULE_SCANNER_H
#define WEXANLU_COMPILER_RULE_SCANNER_H

#include <Poco/Path.h>

#include <memory>
#include <string>

#include "list_manip.h"
#include "parse_value_pool.h"
#include "wexanluapi/error_handling.h"
#include "wexanluapi/parameters.h"

struct yy_buffer_state;

namespace wexanlu {

class rule_scanner {
 public:
  explicit rule_scanner(const std::string& text);
  ~rule_scanner();
  rule_scanner(const rule_scanner&) = delete;
  rule_scanner& operator=(const rule_scanner&) = delete;

  // The scanner object, for yylex and yyparse.
  void* get() const { return scanner_.get(); }

  // Runs yyparse over the text as the rule file `file`.  Returns 0 when the
  // file is accepted, 1 after a syntax error or a rejected rule or
  // reference, 2 when the parser's stack is exhausted; `err` holds the
  // report after 1 or 2.  Exceptions raised inside the parse (a stop-word
  // fault) pass through.
  int parse(const cmp_params_t& params, stop_word_set_ptr_t stop_words,
            rule_table_t& rules, Poco::Path& file, include_queue_t& includes,
            rule_params_t& rule_params, syntax_error_info_t& err);

  // The pool of a scanner object made by this class; value_error for any
  // other scanner object (as for end_of_text).
  static compiler_internal::parse_value_pool& value_pool(void* scanner);

  // Where the text ends: on its last line, just after its last byte.  A
  // line end ("\n" or "\r\n") at the very end closes the last line and
  // opens none, so "a\n" ends at line 1, column 2, like "a"; an empty text
  // ends at line 1, column 1.  Lines are counted by line feeds and columns
  // in bytes from 1, as the scanner counts them for tokens.  value_error
  // for a scanner object not made by this class.
  struct position {
    int line;
    int column;
  };
  static position end_of_text(void* scanner);

  // Objects still held by this scanner's pool (none after a clean parse).
  std::size_t pooled_values() const { return pool_.size(); }

 private:
  struct scanner_deleter {
    void operator()(void* scanner) const;
  };

  static rule_scanner& owner(void* scanner);

  // Declared first so that they outlive the scanner object that points to
  // this object.
  compiler_internal::parse_value_pool pool_;
  position end_;
  std::unique_ptr<void, scanner_deleter> scanner_;
  yy_buffer_state* buffer_ = nullptr;
};

}  // namespace wexanlu

#endif  // WEXANLU_COMPILER_RULE_SCANNER_H
