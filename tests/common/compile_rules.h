// Compiles rule text the way the module does (minimised) into a grammar
// transducer, for tests that need a real compiled grammar.  Compiler errors
// pass through.
#ifndef WEXANLU_TESTS_COMMON_COMPILE_RULES_H
#define WEXANLU_TESTS_COMMON_COMPILE_RULES_H

#include <string>

#include "fst_cmp.h"

using namespace wexanlu;

inline fst_cmp::fst_ptr compile_rules(const std::string& text) {
  fst_cmp cmp;
  cmp_params_t params;
  params.minimize = true;
  cmp.set_parameters(params);
  cmp.compile_from_string(text, "/rules/main.rule");
  return cmp.get_open_fst();
}

#endif  // WEXANLU_TESTS_COMMON_COMPILE_RULES_H
