// Classification and naming of symbol codes without a symbol table.
//
// The runtime names a label through is_special_isymbol/is_special_osymbol
// first and looks it up in a transducer's table only when these say no.
// All operations are static and stateless; special_symbols is filled at load
// time and read-only afterwards.
#ifndef WEXANLU_FOUNDATION_GENERIC_SYMBOL_H
#define WEXANLU_FOUNDATION_GENERIC_SYMBOL_H

#include <cstdint>
#include <string>
#include <vector>

#include "symbol_codes.h"

namespace wexanlu {

struct generic_symbol_t {
  int32_t first;
  int32_t code;

  // Stores both; `first` becomes -1 when `code` is special.
  generic_symbol_t(int first, int code);

  bool is_special_isymbol(std::string& out) const;
  bool is_special_osymbol(std::string& out) const;

  // Texts of codes 0..6, index = code: "ε", "σ", "εsub", "<s>", "<\/s>",
  // "<wp>", "H:".
  static std::vector<std::string> special_symbols;

  // True for the special codes and for byte codes (10..299).
  static bool is_special_symbol_code(int code);
  // Special code: its text; byte code: the byte.  Otherwise false and `out`
  // untouched.
  static bool is_special_isymbol(int code, std::string& out);
  // As is_special_isymbol, but a byte code gives "C:" + the byte.
  static bool is_special_osymbol(int code, std::string& out);
  // True for the "G:" range (a reference to a factory rule).
  static bool is_factory_ruleref_osymbol(const int& code);
};

}  // namespace wexanlu

#endif  // WEXANLU_FOUNDATION_GENERIC_SYMBOL_H
