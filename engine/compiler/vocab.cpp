/*
 * Builds the symbol maps and rule state pairs for a compile from the element list, then hands them
 * out as OpenFst symbol tables or text files. calculate_rule_isymbol_osymbol_maps clears both
 * maps, seeds the special symbols, gives each word, start marker and numbered marker its key in
 * one walk over the elements, and ends with calculate_nodes, which numbers two states per rule.
 * Rule parameters travel as one blank-separated string, made by rule_params_to_string and read
 * back by string_to_rule_params.
 */
#include "vocab.h"

#include <fstream>
#include <map>

#include <fst/symbol-table.h>

#include "generic_symbol.h"
#include "symbol_codes.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

const char* const TOP_RULE = "TopRule";
const char* const TOP_GRAMMAR = "TopGrammar";

// True when either name is in the map.
bool has_top_rule(const vocab::rule_map& rules) {
  return rules.count(TOP_RULE) != 0 || rules.count(TOP_GRAMMAR) != 0;
}

}  // namespace

namespace compiler_internal {

namespace {

const marker_range_t NL_RETURN_RANGE = {
    NL_RETURN_SYMBOL_CODE_START, MAX_SYMBOL_CODE,
    "Exceeded max number ouf output/input symbols (either words or nl "
    "returns):",
    ""};
const marker_range_t FACTORY_RULEREF_RANGE = {
    DYN_NLK_RULE_SYMBOL_CODE_START, DYN_NLK_RULE_SYMBOL_CODE_END,
    "This rule set has more than:", " sub rules"};
const marker_range_t RULE_END_RANGE = {
    RULE_END_SYMBOL_CODE_START, RULE_END_SYMBOL_CODE_END,
    "This rule set has more than:", " sub rules"};
const marker_range_t PARSEVAR_END_RANGE = {
    PARSEDVAR_END_SYMBOL_CODE_START, PARSEDVAR_END_SYMBOL_CODE_END,
    "This rule set has more than:", " rules defined with @="};

}  // namespace

// Null for every other kind; the caller asks only for the four kinds listed.
const marker_range_t* marker_range(int kind) {
  switch (kind) {
    case NLRETURN_ELTYPE: return &NL_RETURN_RANGE;
    case FACTORY_RULEREF_ELTYPE: return &FACTORY_RULEREF_RANGE;
    case RULEEND_ELTYPE: return &RULE_END_RANGE;
    case PARSEVAR_END_ELTYPE: return &PARSEVAR_END_RANGE;
    default: return nullptr;
  }
}

void add_marker_symbol(const std::string& text, const marker_range_t& range,
                       int& next_key,
                       std::unordered_map<std::string, int>& osymbols) {
  // A text seen before keeps the key it got first and takes none from the range.
  if (osymbols.count(text) != 0) return;
  osymbols[text] = next_key;
  // The key is stored before the check, so the range yields end - first keys: with first F and end
  // F + 3, three texts get F, F+1 and F+2, and a fourth gets F+3 and throws with the count 3.
  if (next_key == range.end) {
    throw rule_syntax_error(std::string(range.message_head) +
                            std::to_string(range.end - range.first) +
                            range.message_tail);
  }
  ++next_key;
}

}  // namespace compiler_internal

vocab::vocab() : params_() {}

void vocab::set_parameters(const cmp_params_t& params) { params_ = params; }

void vocab::load_elements(const std::vector<element_t>& elements) {
  calculate_rule_isymbol_osymbol_maps(elements, rules_, isymbols_, osymbols_,
                                      params_);
}

int vocab::calculate_rule_isymbol_osymbol_maps(
    const std::vector<element_t>& elements, rule_map& rules,
    symbol_map& isymbols, symbol_map& osymbols,
    const cmp_params_t& /*params*/) {
  const auto& special = generic_symbol_t::special_symbols;
  isymbols.clear();
  osymbols.clear();
  // Epsilon and sigma keep their fixed codes in both maps; only the output map carries the
  // heuristic symbol.
  isymbols[special[EPSILON_SYMBOL_CODE]] = EPSILON_SYMBOL_CODE;
  isymbols[special[SIGMA_SYMBOL_CODE]] = SIGMA_SYMBOL_CODE;
  osymbols[special[EPSILON_SYMBOL_CODE]] = EPSILON_SYMBOL_CODE;
  osymbols[special[SIGMA_SYMBOL_CODE]] = SIGMA_SYMBOL_CODE;
  osymbols[special[HEURISTIC_SYMBOL_CODE]] = HEURISTIC_SYMBOL_CODE;

  // Next free key per marker kind, from the range's first key on.
  std::map<int, int> next_marker_key;

  for (const element_t& el : elements) {
    switch (el.kind) {
      case RULENAME_ELTYPE:
        // emplace leaves an existing rule alone; calculate_nodes sets every pair afterwards.
        rules.emplace(el.value, node_pair_t{0, 0});
        break;
      case WORD_ELTYPE: {
        const std::string osymbol = el.formatted_element();
        // An output form seen before adds nothing to either map.
        if (osymbols.count(osymbol) != 0) break;
        // Unsigned, so bytes above 0x7F keep their place in 138..265.
        const int key = static_cast<unsigned char>(el.value[0]) +
                        BYTE_SYMBOL_CODE_START;
        // Input and output maps get the same key, taken from the value's first byte, so values
        // that begin with the same byte share one key.
        isymbols[el.value] = key;
        osymbols[osymbol] = key;
        break;
      }
      case RULESTART_ELTYPE:
        // Every rule start shares one code, and every parsed-variable start another; emplace keeps
        // the first entry per text.
        osymbols.emplace(el.formatted_element(), RULE_START_SYMBOL_CODE);
        break;
      case PARSEVAR_START_ELTYPE:
        osymbols.emplace(el.formatted_element(), PARSEDVAR_START_SYMBOL_CODE);
        break;
      case NLRETURN_ELTYPE:
      case FACTORY_RULEREF_ELTYPE:
      case RULEEND_ELTYPE:
      case PARSEVAR_END_ELTYPE: {
        const compiler_internal::marker_range_t& range =
            *compiler_internal::marker_range(el.kind);
        // Each marker kind has its own counter, made at its range's first key on the kind's first
        // occurrence.
        int& next_key =
            next_marker_key.try_emplace(el.kind, range.first).first->second;
        compiler_internal::add_marker_symbol(el.formatted_element(), range,
                                             next_key, osymbols);
        break;
      }
      default:
        // Structure (references, "|", "?", groups, weights, ...) and "σ",
        // which is always present, add no symbol.
        break;
    }
  }
  return calculate_nodes(rules);
}

int vocab::calculate_nodes(rule_map& rules) {
  if (!has_top_rule(rules))
    throw no_top_rule(std::string("Could not find top rule:") + TOP_RULE);
  // States 0 and 1 belong to the top rule, so other rules start at 2.
  int next_free = 2;
  // With TopRule, A and B met in that order, TopRule gets 0 and 1, A gets 2 and 3, B gets 4 and 5,
  // and 6 is returned. If both top names are present, both get 0 and 1.
  for (auto& entry : rules) {
    if (entry.first == TOP_RULE || entry.first == TOP_GRAMMAR) {
      entry.second = node_pair_t{0, 1};
    } else {
      entry.second = node_pair_t{next_free, next_free + 1};
      next_free += 2;
    }
  }
  return next_free;
}

std::shared_ptr<fst::SymbolTable> vocab::get_open_fst_isymbols(
    const rule_params_map& rule_params) const {
  std::string name;
  rule_params_to_string(rule_params, name);
  // The table's name is the parameter string, so the parameters go with the input symbols.
  auto table = std::make_shared<fst::SymbolTable>(name);
  // AddSymbol is given each key, so the tables keep this map's numbering.
  for (const auto& entry : isymbols_) table->AddSymbol(entry.first, entry.second);
  return table;
}

std::shared_ptr<fst::SymbolTable> vocab::get_open_fst_osymbols() const {
  auto table = std::make_shared<fst::SymbolTable>();
  for (const auto& entry : osymbols_) table->AddSymbol(entry.first, entry.second);
  return table;
}

void vocab::save_input_symbols(const std::string& path) const {
  save_symbols(path, isymbols_);
}

void vocab::save_output_symbols(const std::string& path) const {
  save_symbols(path, osymbols_);
}

void vocab::save_symbols(const std::string& path, const symbol_map& symbols) {
  // Binary mode writes each line end as one '\n' byte; an existing file is overwritten.
  std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out.is_open()) throw io_exception("Could not open for writing:" + path);
  // One "symbol key" line per entry, in the map's order.
  for (const auto& entry : symbols)
    out << entry.first << ' ' << entry.second << '\n';
}

// Writes "k1 v1 k2 v2" with no trailing blank; an empty map gives an empty string.
void vocab::rule_params_to_string(const rule_params_map& params,
                                  std::string& out) {
  out.clear();
  bool first = true;
  for (const auto& entry : params) {
    if (!first) out += ' ';
    first = false;
    out += entry.first;
    out += ' ';
    out += entry.second;
  }
}

// "a 1 b 2" gives a -> 1 and b -> 2; a last token without a partner, as in "a 1 b", is dropped,
// and a repeated key keeps its last value.
void vocab::string_to_rule_params(const std::string& text,
                                  rule_params_map& out) {
  out.clear();
  if (text.empty()) return;
  // Every single blank separates two tokens, so a double blank yields an
  // empty token.
  std::vector<std::string> tokens;
  std::string::size_type start = 0;
  for (;;) {
    const auto blank = text.find(' ', start);
    if (blank == std::string::npos) {
      tokens.push_back(text.substr(start));
      break;
    }
    tokens.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  for (std::size_t i = 0; i + 1 < tokens.size(); i += 2)
    out[tokens[i]] = tokens[i + 1];
}

}  // namespace wexanlu
