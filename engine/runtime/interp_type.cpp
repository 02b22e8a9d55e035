// Classification of output symbols for the built-in interpreter.
#include "interp_type.h"

#include "element.h"

namespace wexanlu {

interp_type_t::interp_type_t(const std::string& symbol) {
  // "σ" begins with the byte 0xCF and so can match no prefix rule; testing
  // it first gives the same answers as the documented order.
  if (symbol == "σ") {
    type = CHAR_INTERPTOKENTYPE;
    text = symbol;
    return;
  }
  struct prefix_rule {
    char letter;
    interp_token_type_t type;
  };
  static const prefix_rule rules[] = {
      {'N', NL_INTERPTOKENTYPE},
      {'S', RULESTART_INTERPTOKENTYPE},
      {'E', RULEEND_INTERPTOKENTYPE},
      {'C', CHAR_INTERPTOKENTYPE},
      {'W', CHAR_INTERPTOKENTYPE},
      {'G', NL_FACTORYRULEREF_INTERPTOKENTYPE},
      {'P', PARSEDVARSTART_INTERPTOKENTYPE},
      {'Q', PARSEDVAREND_INTERPTOKENTYPE},
  };
  if (symbol.size() >= 2 && symbol[1] == ':') {
    for (const prefix_rule& rule : rules) {
      if (symbol[0] == rule.letter) {
        type = rule.type;
        text = element_t::return_unformatted(symbol);
        return;
      }
    }
  }
  type = NO_INTERPTOKENTYPE;
  text = symbol;
}

}  // namespace wexanlu
