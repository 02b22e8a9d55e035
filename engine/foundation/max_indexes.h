// Hands out fresh codes, range by range, for a merged symbol table.
//
// One object per merged table; get_label is called with a symbol's key in
// its own table and returns the key it gets in the merged table.  Codes of
// one range are handed out in the order requests arrive.
#ifndef WEXANLU_FOUNDATION_MAX_INDEXES_H
#define WEXANLU_FOUNDATION_MAX_INDEXES_H

#include <cstdint>

namespace wexanlu {

struct max_indexes_t {
  int32_t next_rule_end = 301;       // next "E:" code
  int32_t next_parsedvar_end = 901;  // next "Q:" code
  int32_t next_factory_ref = 1500;   // next "G:" code
  int32_t next_nl_return = 2000;     // next "N:" code

  max_indexes_t();

  // Codes below 301 and 900 are kept; "E:", "Q:", "G:" and "N:" codes get
  // the next free code of their range; codes of 1000000 and up map to 900.
  // Throws rule_syntax_error when a range is used up (the counter still
  // advances).
  int get_label(int old_code);
};

}  // namespace wexanlu

#endif  // WEXANLU_FOUNDATION_MAX_INDEXES_H
