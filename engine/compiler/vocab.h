// The vocabulary of one compiled rule set: symbol keys and rule states.
//
// load_elements walks the flattened element list of a rule set once and
// fills three maps: input-symbol text to key, output-symbol text to key
// (keys laid out by the plan in symbol_codes.h) and rule name to its pair of
// states.  The top rule ("TopRule" or "TopGrammar") gets states 0 and 1,
// every other rule two fresh states.  From the maps it builds the two
// OpenFst symbol tables of the grammar transducer.
//
//   vocab v;
//   v.set_parameters(params);
//   v.load_elements(elements);           // may throw, see below
//   rule_cmp edges(v.get_rule_list(), 2 * v.get_rule_list().size());
//   auto isyms = v.get_open_fst_isymbols(rule_params);
//
// Marker keys ("N:", "G:", "E:", "Q:") are handed out in order of first
// appearance; a range that runs full raises rule_syntax_error, a rule set
// without a top rule no_top_rule.  The saving functions raise io_exception.
//
// The class also owns the rule-parameter codec: a transducer carries its
// rule set's parameters as the name of its input symbol table, written as
// "key value key value ..." with single blanks and no escaping.
//
// A vocab owns its maps; the symbol tables it hands out are new objects
// owned by the returned shared pointers.  One vocab serves one compile on
// one thread.
#ifndef WEXANLU_COMPILER_VOCAB_H
#define WEXANLU_COMPILER_VOCAB_H

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "edge.h"
#include "element.h"
#include "wexanluapi/parameters.h"

namespace fst {
class SymbolTable;
}

namespace wexanlu {

namespace compiler_internal {

// A range of output keys for marker texts that vary ("N:", "G:", "E:",
// "Q:"): keys are handed out from `first` on, and the text that would get
// `end` is one too many.  The error message is message_head, the capacity
// (end - first) in decimal, then message_tail.
struct marker_range_t {
  int first;
  int end;
  const char* message_head;
  const char* message_tail;
};

// The range of NLRETURN, FACTORY_RULEREF, RULEEND and PARSEVAR_END
// elements; null for every other kind.
const marker_range_t* marker_range(int kind);

// Enters `text` into `osymbols` with key next_key and advances next_key,
// unless the text already has a key.  When the key given is the range's
// end, the text is entered and rule_syntax_error is raised.
void add_marker_symbol(const std::string& text, const marker_range_t& range,
                       int& next_key,
                       std::unordered_map<std::string, int>& osymbols);

}  // namespace compiler_internal

class vocab {
 public:
  using symbol_map = std::unordered_map<std::string, int>;
  using rule_map = std::unordered_map<std::string, node_pair_t>;
  using rule_params_map = std::unordered_map<std::string, std::string>;

  vocab();

  // Copies the compile options (none of them changes the vocabulary).
  void set_parameters(const cmp_params_t& params);

  // Fills the symbol maps and the rule map from `elements`.  Throws
  // rule_syntax_error when a marker range runs full and no_top_rule when no
  // rule is named "TopRule" or "TopGrammar".  The rule map keeps the rules
  // of earlier calls; the symbol maps are rebuilt.
  void load_elements(const std::vector<element_t>& elements);

  // The work of load_elements on maps given by the caller.  Returns the
  // first state number that no rule uses (2 x number of rules).
  static int calculate_rule_isymbol_osymbol_maps(
      const std::vector<element_t>& elements, rule_map& rules,
      symbol_map& isymbols, symbol_map& osymbols, const cmp_params_t& params);

  // Gives the top rule (0, 1) and every other rule its own pair (n, n + 1)
  // from n = 2 up, in the map's iteration order; returns the next unused
  // state.  Throws no_top_rule without "TopRule" or "TopGrammar".
  static int calculate_nodes(rule_map& rules);

  rule_map& get_rule_list() { return rules_; }
  symbol_map& get_input_symbols() { return isymbols_; }
  symbol_map& get_output_symbols() { return osymbols_; }

  // A new input table named by rule_params_to_string(rule_params), holding
  // every input symbol under its key.
  std::shared_ptr<fst::SymbolTable> get_open_fst_isymbols(
      const rule_params_map& rule_params) const;
  // A new output table with OpenFst's default name, holding every output
  // symbol under its key.
  std::shared_ptr<fst::SymbolTable> get_open_fst_osymbols() const;

  // Text form of a symbol map: one line "symbol key" per entry.  Throws
  // io_exception "Could not open for writing:" + path.
  void save_input_symbols(const std::string& path) const;
  void save_output_symbols(const std::string& path) const;
  static void save_symbols(const std::string& path, const symbol_map& symbols);

  // The rule-parameter codec.  rule_params_to_string replaces `out`; an
  // empty map gives "".  string_to_rule_params replaces `out` with the
  // pairs of blank-separated tokens in `text`; an unpaired last token is
  // dropped and a repeated key keeps its last value.
  static void rule_params_to_string(const rule_params_map& params,
                                    std::string& out);
  static void string_to_rule_params(const std::string& text,
                                    rule_params_map& out);

 private:
  cmp_params_t params_;
  symbol_map isymbols_;
  symbol_map osymbols_;
  rule_map rules_;
};

}  // namespace wexanlu

#endif  // WEXANLU_COMPILER_VOCAB_H
