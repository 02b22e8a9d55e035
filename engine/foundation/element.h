// One element of a compiled rule, and a value carried with its place.
//
// A rule is first a std::list<element_t> in text order (owned by whoever
// holds the list pointer); the vocabulary and the rule-to-edge compiler turn
// elements into symbols, states and edges.
#ifndef WEXANLU_FOUNDATION_ELEMENT_H
#define WEXANLU_FOUNDATION_ELEMENT_H

#include <cstdint>
#include <string>

namespace wexanlu {

enum element_kind_t : int32_t {
  RULENAME_ELTYPE = 0,
  RULEREF_ELTYPE = 1,
  WORD_ELTYPE = 2,
  NLRETURN_ELTYPE = 3,
  FACTORY_RULEREF_ELTYPE = 4,
  OR_ELTYPE = 5,
  WEIGHT_ELTYPE = 6,
  OPTIONAL_ELTYPE = 7,
  OPENPARENT_ELTYPE = 8,
  CLOSEPARENT_ELTYPE = 9,
  ENDRULEDEF_ELTYPE = 10,
  UNDEFINED_ELTYPE = 11,
  HEURISTIC_PER_CHAR_ELTYPE = 12,
  KLEENE_ELTYPE = 13,
  PLUS_KLEENE_ELTYPE = 14,
  RULESTART_ELTYPE = 15,
  RULEEND_ELTYPE = 16,
  PARSEVAR_START_ELTYPE = 17,
  PARSEVAR_END_ELTYPE = 18,
  SIGMA_ELTYPE = 19,
};

struct element_t {
  int32_t kind = UNDEFINED_ELTYPE;
  std::string value;
  // Where the element was written; only rule references carry a place.
  std::string file;
  int32_t line = -1;
  int32_t column = -1;
  std::string msg;

  // The output-symbol text: "C:", "N:", "G:", "E:", "Q:" + value for kinds
  // 2, 3, 4, 16, 18; "S:" for 15 and "P:" for 17; the value otherwise.
  std::string formatted_element() const;

  // Strips a two-byte prefix "N:", "G:", "W:", "C:", "S:", "E:", "P:" or
  // "Q:"; any other text comes back unchanged.
  static std::string return_unformatted(std::string text);
};

template <typename T>
struct strct_with_err_info_t {
  T value{};
  std::string file;
  int32_t line = -1;
  int32_t column = -1;
  std::string msg;
};

}  // namespace wexanlu

#endif  // WEXANLU_FOUNDATION_ELEMENT_H
