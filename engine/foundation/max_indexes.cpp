/*
 * Renumbers a symbol code for a merged table. Codes below the rule-end range and the
 * parsed-variable start code pass through unchanged. Every other range hands out codes from its
 * own counter in request order, and codes at or past MAX_SYMBOL_CODE map to
 * PARSEDVAR_START_SYMBOL_CODE.
 */
#include "max_indexes.h"

#include "symbol_codes.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

max_indexes_t::max_indexes_t()
    : next_rule_end(RULE_END_SYMBOL_CODE_START),
      next_parsedvar_end(PARSEDVAR_END_SYMBOL_CODE_START),
      next_factory_ref(DYN_NLK_RULE_SYMBOL_CODE_START),
      next_nl_return(NL_RETURN_SYMBOL_CODE_START) {}

namespace {
int take_next(int32_t& counter, int limit, const char* full_message) {
  // The post-increment moves the counter even when this call throws, so once a range is used up
  // every later request for it throws too.
  const int code = counter++;
  if (code < limit) return code;
  throw rule_syntax_error(std::string(full_message));
}
}  // namespace

int max_indexes_t::get_label(int old_code) {
  // The tests run in ascending order, so each needs only its range's upper bound; reordering them
  // would send codes to the wrong counter.
  if (old_code < RULE_END_SYMBOL_CODE_START) return old_code;
  if (old_code < RULE_END_SYMBOL_CODE_END)
    return take_next(next_rule_end, RULE_END_SYMBOL_CODE_END,
                     "new_label surpases the value for RULE_END_SYMBOL_CODE_END");
  // This is tested before the "Q:" range, so the start code is kept rather than renumbered.
  if (old_code == PARSEDVAR_START_SYMBOL_CODE) return old_code;
  if (old_code < PARSEDVAR_END_SYMBOL_CODE_END)
    return take_next(
        next_parsedvar_end, PARSEDVAR_END_SYMBOL_CODE_END,
        "new_label surpasses the value of PARSEDVAR_END_SYMBOL_CODE_END");
  if (old_code < DYN_NLK_RULE_SYMBOL_CODE_END)
    return take_next(
        next_factory_ref, DYN_NLK_RULE_SYMBOL_CODE_END,
        "new_label surpasses the value of DYN_NLK_RULE_SYMBOL_CODE_END");
  if (old_code < MAX_SYMBOL_CODE)
    return take_next(next_nl_return, MAX_SYMBOL_CODE,
                     "new_label surpasses the value of MAX_SYMBOL_CODE");
  return PARSEDVAR_START_SYMBOL_CODE;
}

}  // namespace wexanlu
