// Best-path search of one sentence through one grammar group.
//
//   parser p(group, params);
//   std::shared_ptr<result_base> r = p.parse_sentence("set an alarm");
//
// The sentence becomes one token per byte of each word, each word followed
// by a blank token; the search steps over the tokens from the group's start,
// linking factory rules as it crosses their references, keeps the frontier
// small with a beam applied at word boundaries, records every explored arc
// in the parse's result transducer, and hands the final frontier to the
// result, which picks and interprets the best accepting path.
//
// Owns nothing but shared pointers (the group, the current result).  One
// thread at a time; parsing changes the group's links.  Throws value_error
// for max_states below 1, epsilon_cyclic_fst for ε cycles, and passes on the
// errors of linking and interpretation.
#ifndef WEXANLU_RUNTIME_PARSER_H
#define WEXANLU_RUNTIME_PARSER_H

#include <memory>
#include <string>
#include <vector>

#include "fst_group.h"
#include "parsing_node_info.h"
#include "wexanluapi/parameters.h"
#include "wexanluapi/sentence_parser_base.h"

namespace wexanlu {

class result_fst;

// An ε closure that still has positions after this many passes is taken
// for an ε cycle.
constexpr int MAX_EPSILON_CLOSURE_PASSES = 10000;

class parser : public sentence_parser_base {
 public:
  parser(std::shared_ptr<fst_group> group, const parsing_params_t& params);

  std::shared_ptr<result_base> parse_sentence(const std::string& text) override;

  // Tokens of a sentence: every byte of every word, then " " after each word.
  static std::vector<std::string> tokenize(const std::string& text);

 private:
  using node_map_ptr = std::shared_ptr<parsing_node_map_t>;

  void initialize_input_symbols(const std::string& text);
  void parse_epsilons();
  void parse_input_symbol(const std::string& token);
  double calculate_pruning_threshold() const;
  void put_in_heap_if_less_than_max(std::vector<double>& heap,
                                    double weight) const;
  void prune_states();
  void prune_states(double threshold);
  std::size_t live_positions() const;

  std::shared_ptr<fst_group> group;
  std::shared_ptr<result_fst> current_result;
  parsing_params_t params;
  node_map_ptr current_states;
  node_map_ptr kept_states;
  std::vector<std::string> input_symbols;
  std::vector<generic_arc_t> arcs_;  // scratch for match_arc
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_PARSER_H
