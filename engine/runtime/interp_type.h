// One output symbol of a path, classified for the built-in interpreter.
//
// A symbol "X:text" is classified by its two-byte prefix; `text` is the
// symbol without the prefix.  Plain value: no ownership, no errors.
#ifndef WEXANLU_RUNTIME_INTERP_TYPE_H
#define WEXANLU_RUNTIME_INTERP_TYPE_H

#include <cstdint>
#include <string>

namespace wexanlu {

enum interp_token_type_t : int32_t {
  // A symbol that matches none of the prefixes; the interpreter skips it.
  NO_INTERPTOKENTYPE = -1,
  CHAR_INTERPTOKENTYPE = 0,
  WORD_INTERPTOKENTYPE = 1,  // never produced; handled like a character
  RULESTART_INTERPTOKENTYPE = 2,
  RULEEND_INTERPTOKENTYPE = 3,
  NL_INTERPTOKENTYPE = 4,
  NL_FACTORYRULEREF_INTERPTOKENTYPE = 5,
  PARSEDVARSTART_INTERPTOKENTYPE = 6,
  PARSEDVAREND_INTERPTOKENTYPE = 7,
};

struct interp_type_t {
  interp_token_type_t type = NO_INTERPTOKENTYPE;
  std::string text;

  // "N:" NL return, "S:"/"E:" start/end of a factory-rule reference, "C:" a
  // byte, "σ" and "W:" characters too, "G:" a factory-rule reference,
  // "P:"/"Q:" start/end of captured text; tested in that order.  Any other
  // symbol gets NO_INTERPTOKENTYPE and keeps its whole text.
  explicit interp_type_t(const std::string& symbol);
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_INTERP_TYPE_H
