#include "rule_scanner.h"

#include <new>

// The parser's header first: the scanner's header needs YYSTYPE and YYLTYPE.
#include "rule_grammar.h"
#include "rule_lexer.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

void rule_scanner::scanner_deleter::operator()(void* scanner) const {
  // Also frees any buffer still on the scanner's buffer stack.
  yylex_destroy(scanner);
}

rule_scanner::rule_scanner(const std::string& text) {
  yyscan_t scanner = nullptr;
  if (yylex_init(&scanner) != 0) throw std::bad_alloc();
  scanner_.reset(scanner);
  yyset_extra(&pool_, scanner);
  buffer_ = yy_scan_string(text.c_str(), scanner);
  // A buffer made over memory starts with neither count set.
  yyset_lineno(1, scanner);
  yyset_column(1, scanner);
}

rule_scanner::~rule_scanner() {
  if (buffer_ != nullptr) yy_delete_buffer(buffer_, scanner_.get());
}

int rule_scanner::parse(const cmp_params_t& params,
                        stop_word_set_ptr_t stop_words, rule_table_t& rules,
                        Poco::Path& file, include_queue_t& includes,
                        rule_params_t& rule_params, syntax_error_info_t& err) {
  return yyparse(params, std::move(stop_words), rules, file, includes,
                 rule_params, err, scanner_.get());
}

compiler_internal::parse_value_pool& rule_scanner::value_pool(void* scanner) {
  compiler_internal::parse_value_pool* pool =
      scanner == nullptr ? nullptr : yyget_extra(scanner);
  if (pool == nullptr)
    throw value_error("Rule scanner was created without a value pool");
  return *pool;
}

}  // namespace wexanlu
