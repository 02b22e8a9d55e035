/*
 * Names the codes that need no symbol table. Codes that index special_symbols get that entry's
 * text, and byte codes get a one-byte string, which carries a "C:" prefix on the output side. The
 * constructor and both instance methods defer to the static checks, so an object's classification
 * always matches the static one for its code.
 */
#include "generic_symbol.h"

namespace wexanlu {

std::vector<std::string> generic_symbol_t::special_symbols = {
    "\xCE\xB5", "\xCF\x83", "\xCE\xB5sub", "<s>", "<\\/s>", "<wp>", "H:"};

generic_symbol_t::generic_symbol_t(int first_, int code_)
    : first(first_), code(code_) {
  if (is_special_symbol_code(code)) first = -1;
}

bool generic_symbol_t::is_special_isymbol(std::string& out) const {
  return is_special_isymbol(code, out);
}

bool generic_symbol_t::is_special_osymbol(std::string& out) const {
  return is_special_osymbol(code, out);
}

bool generic_symbol_t::is_special_symbol_code(int code) {
  const int specials = static_cast<int>(special_symbols.size());
  // There are two half-open ranges: the indexes of special_symbols, then the byte range. A
  // negative code falls in neither.
  return (code >= 0 && code < specials) ||
         (code >= BYTE_SYMBOL_CODE_START && code < BYTE_SYMBOL_CODE_END);
}

namespace {
std::string byte_text(int code) {
  // The byte is the offset from BYTE_SYMBOL_CODE_START, masked to eight bits; for example,
  // BYTE_SYMBOL_CODE_START + 65 gives the one-character string "A".
  return std::string(1, static_cast<char>((code - BYTE_SYMBOL_CODE_START) & 0xFF));
}
}  // namespace

bool generic_symbol_t::is_special_isymbol(int code, std::string& out) {
  const int specials = static_cast<int>(special_symbols.size());
  if (code >= 0 && code < specials) {
    out = special_symbols[code];
    return true;
  }
  if (code >= BYTE_SYMBOL_CODE_START && code < BYTE_SYMBOL_CODE_END) {
    out = byte_text(code);
    return true;
  }
  return false;
}

bool generic_symbol_t::is_special_osymbol(int code, std::string& out) {
  const int specials = static_cast<int>(special_symbols.size());
  if (code >= 0 && code < specials) {
    out = special_symbols[code];
    return true;
  }
  if (code >= BYTE_SYMBOL_CODE_START && code < BYTE_SYMBOL_CODE_END) {
    // The output side differs from is_special_isymbol only here: the same byte follows "C:", so
    // BYTE_SYMBOL_CODE_START + 65 gives "C:A".
    out = "C:" + byte_text(code);
    return true;
  }
  return false;
}

// The range is half-open, so DYN_NLK_RULE_SYMBOL_CODE_END itself is not a factory reference.
bool generic_symbol_t::is_factory_ruleref_osymbol(const int& code) {
  return code >= DYN_NLK_RULE_SYMBOL_CODE_START &&
         code < DYN_NLK_RULE_SYMBOL_CODE_END;
}

}  // namespace wexanlu
