/*
 * Builds an element's output-symbol text by putting a two-byte prefix chosen from its kind before
 * its value, and strips such a prefix off again.
 */
#include "element.h"

#include <cstring>

namespace wexanlu {

std::string element_t::formatted_element() const {
  switch (kind) {
    case WORD_ELTYPE: return "C:" + value;
    case NLRETURN_ELTYPE: return "N:" + value;
    case FACTORY_RULEREF_ELTYPE: return "G:" + value;
    case RULEEND_ELTYPE: return "E:" + value;
    case PARSEVAR_END_ELTYPE: return "Q:" + value;
    case RULESTART_ELTYPE: return "S:";
    case PARSEVAR_START_ELTYPE: return "P:";
    default: return value;
  }
}

std::string element_t::return_unformatted(std::string text) {
  // The NUL test is needed because strchr also finds the terminator, so a leading byte 0 would
  // otherwise count as a prefix.
  if (text.size() >= 2 && text[1] == ':' && text[0] != '\0' &&
      std::strchr("NGWCSEPQ", text[0]) != nullptr) {
    return text.substr(2);
  }
  return text;
}

}  // namespace wexanlu
