// Builds and joins the element lists of compiled rules.
//
// A rule is first a std::list<element_t> on the heap, handed around by raw
// pointer.  An operation that creates a list returns a new list that the
// caller owns; an operation that joins two lists moves every element of the
// second into the first by splicing (no copies) and leaves the second empty,
// still owned by the caller.  Every element made here has file "", line -1,
// column -1 and msg "", except the reference element of new_ruleref, which
// records where the reference was written.
//
// The parser's actions call these while a rule file is read; the compiler
// driver calls them for its built-in rules.  Only apply_stop_words throws a
// library error (rule_syntax_error); the others fail only by running out of
// memory, and then leak nothing.  All operations are static and hold no
// state: safe on any thread for lists that thread owns.
#ifndef WEXANLU_COMPILER_LIST_MANIP_H
#define WEXANLU_COMPILER_LIST_MANIP_H

#include <Poco/Path.h>

#include <cstddef>
#include <list>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "element.h"
#include "packed_rule.h"
#include "rule_table.h"
#include "wexanluapi/parameters.h"

namespace wexanlu {

using element_list_t = std::list<element_t>;

// Rule files still to read, each with the place of the include reference
// that asked for it.
using include_queue_t = std::queue<strct_with_err_info_t<Poco::Path>>;

// A compile's rule parameters ("!name = value;"), name to value.
using rule_params_t = std::unordered_map<std::string, std::string>;

using stop_word_set_t = std::unordered_set<std::string>;
using stop_word_set_ptr_t = std::shared_ptr<stop_word_set_t>;

class list_manip {
 public:
  using list = element_list_t*;

  // --- New lists --------------------------------------------------------

  // RULENAME_ELTYPE *name.
  static list new_rule(std::string* name);
  // WEIGHT_ELTYPE *number, as written.
  static list new_weight(std::string* number);
  // HEURISTIC_PER_CHAR_ELTYPE *number, as written.
  static list new_heuristic_per_char(std::string* number);
  // NLRETURN_ELTYPE *text: "name = rhs", "name += rhs" or a "{%...%}" block.
  static list new_nl(std::string* text);

  // One group per character of *word: "(", one WORD_ELTYPE per byte, ")";
  // then the space element when add_space is set.  Valid UTF-8 sequences
  // are characters; every byte that does not belong to one is a character
  // of its own, kept as written.
  static list new_word(std::string* word, const cmp_params_t& params,
                       bool add_space);
  // "(", one WORD_ELTYPE element per byte of bytes[0..n), ")".
  static list new_utf8_char(unsigned char* bytes, int n,
                            const cmp_params_t& params);

  // Classifies a "$" reference written in `file` at line and column.  On
  // success returns true with a new list in `out`: RULEREF_ELTYPE for a rule
  // of the same file or an included one ("include:" references are rewritten
  // to the included file's full path, ":" and the rule, and that file is
  // queued on `includes`), or RULESTART_ELTYPE, FACTORY_RULEREF_ELTYPE,
  // RULEEND_ELTYPE for "factory:" and "handle:".  An illegal reference
  // returns false with "Illegal rule reference:" + the text without "$" in
  // `err`, `out` untouched.
  static bool new_ruleref(std::string* text, list& out,
                          const cmp_params_t& params, std::string& err,
                          include_queue_t& includes, Poco::Path& file, int line,
                          int column);
  // The same without a place and without an include queue; for the built-in
  // references "$w", "$c", "$w03".
  static bool new_ruleref(std::string* text, list& out,
                          const cmp_params_t& params, std::string& err);

  // Scheme "", "factory:", "handle:" or "include:"; a rule name; a file
  // name with "include:", none with "factory:" or "handle:".  `dir` is not
  // examined.
  static bool is_legal_ruleref(std::string& scheme, std::string& dir,
                               std::string& base, std::string& rule);

  // --- Joining and markers ----------------------------------------------

  static void add_to_end(list a, list b);        // b's elements after a's
  static void add_to_beginning(list a, list b);  // b's elements before a's
  static void add_space(list l, const cmp_params_t& params);  // WORD_ELTYPE " "
  static void put_parentheses(list l);                  // "(" l ")"
  static void add_optional(list l);                     // "?" l
  static void add_kleene(list l);                       // "*" l
  static void add_plus_kleene(list l);                  // "+" l
  static void connect_by_or(list a, list b);            // a "|" b, b emptied
  static void end_rule(list l);                         // l ";"
  // PARSEVAR_START_ELTYPE "" l PARSEVAR_END_ELTYPE "".
  static void add_parsevar(list l, const cmp_params_t& params);

  // --- Rules --------------------------------------------------------------

  // Registers a finished rule (it starts with its RULENAME_ELTYPE) under
  // its name with the place given: the table keeps it packed, and the list
  // stays the caller's.  When the name is taken: false, the table
  // unchanged, the message in `err`.
  static bool add_to_elements_per_rule(rule_table_t& rules, list rule,
                                       std::string& err, Poco::Path& file,
                                       int line, int column);

  // Appends the space to `content` when `rule` is "TopRule" or "TopGrammar"
  // and top_char_rule_without_space is off.
  static void add_space_if_top_rule(list rule, list content,
                                    const cmp_params_t& params);
  static bool is_top_rule(list rule);

  // With stop_word_wildcards on and *word in the set, turns `l` into
  // "(" l "|" "(" RULEREF_ELTYPE "w03" ")" ")".  Throws rule_syntax_error
  // when wildcards are asked for but there is no set.
  static void apply_stop_words(list l, const cmp_params_t& params,
                               stop_word_set_ptr_t& stop_words,
                               std::string* word);
};

namespace compiler_internal {

// One character of a word: its first byte and its length in bytes.
struct utf8_piece_t {
  std::size_t offset;
  std::size_t length;
};

// Cuts `bytes` into characters: each well-formed UTF-8 sequence (shortest
// form, no surrogates, at most U+10FFFF) is one piece; every other byte is
// a piece of one byte.  The pieces cover the text exactly, in order.
std::vector<utf8_piece_t> split_utf8_characters(const std::string& bytes);

}  // namespace compiler_internal

}  // namespace wexanlu

#endif  // WEXANLU_COMPILER_LIST_MANIP_H
