// Options records passed with every compile and every parse.
#ifndef WEXANLUAPI_PARAMETERS_H
#define WEXANLUAPI_PARAMETERS_H

namespace wexanlu {

class v8_engine_base;

// Compile options: five one-byte flags, in this order.
struct cmp_params_t {
  // Edge weights written in rules are probabilities; each becomes
  // -log(weight).  Default: off.
  bool weights_are_probabilities = false;
  // Each stop word written in a rule also matches any run of zero to three
  // words in its place.  The stop-word list must be loaded.  Default: off.
  bool stop_word_wildcards = false;
  // Minimise a compiled grammar.  Default: off (the module turns it on).
  bool minimize = false;
  // Minimise a union of grammars.  Default: off.
  bool minimize_union = false;
  // Append no space to a top-rule character rule.  Default: off.
  bool top_char_rule_without_space = false;
};

// Parsing options.
struct parsing_params_t {
  // Live positions above which the search prunes at a word boundary, and the
  // rank of the weight that sets the pruning threshold.  At least 1.
  // Default: 50.
  int max_states = 50;
  // Interpret the best path with the script engine instead of the built-in
  // interpreter.  Default: off.
  bool use_v8 = false;
  // The script engine to use; not owned.  When use_v8 is set and this is
  // null, building a parser fills in the process's engine.  Default: null.
  v8_engine_base* engine = nullptr;
};

}  // namespace wexanlu

#endif  // WEXANLUAPI_PARAMETERS_H
