// Best-path search of one sentence through one grammar group.
//
//   parser p(group, params);
//   std::shared_ptr<result_base> r = p.parse_sentence("set an alarm");
//
// The sentence becomes one token per byte of each word, each word followed
// by a blank token; the search steps over the tokens from the group's start,
// linking factory rules as it crosses their references, keeps the frontier
// small with a beam applied at word boundaries and a cap on the positions
// carried from one token to the next, records every explored arc
// in the parse's result transducer, and hands the final frontier to the
// result, which picks and interprets the best accepting path.
//
// Owns nothing but shared pointers (the group, the current result).  One
// thread at a time; parsing changes the group's links.  Throws value_error
// for max_states below 1, epsilon_cyclic_fst for ε cycles, and passes on the
// errors of linking and interpretation.
#ifndef WEXANLU_RUNTIME_PARSER_H
#define WEXANLU_RUNTIME_PARSER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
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

// The most positions the search carries from one token to the next.  The
// beam (max_states) prunes only at word boundaries; inside a word a grammar
// whose positions multiply from byte to byte (`[*$c a $c $c ...]`) would
// otherwise carry thousands of them over every byte, and record every arc
// they explore, for as long as the word lasts.  After each ε closure a
// frontier of more positions than this keeps only this many: the lightest,
// the first in node order among equal weights.  A frontier that never grows
// past it is searched exactly as without it.
constexpr std::size_t MAX_LIVE_POSITIONS = 128;

class parser : public sentence_parser_base {
 public:
  parser(std::shared_ptr<fst_group> group, const parsing_params_t& params);

  std::shared_ptr<result_base> parse_sentence(const std::string& text) override;

  // Tokens of a sentence: every byte of every word, then " " after each word.
  static std::vector<std::string> tokenize(const std::string& text);

  // Replaces MAX_LIVE_POSITIONS for this parser (at least 1); tests use it
  // to compare searches with and without the bound.
  void set_live_position_bound(std::size_t bound);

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
  void bound_live_positions();
  // Map entries are recycled within a parse: the nodes of a finished
  // frontier serve the next one instead of being freed and allocated again.
  void keep_cheapest_reusing(parsing_node_map_t& map, const generic_node_t& node,
                             const parsing_node_info_t& info);
  void recycle(parsing_node_map_t& map);
  std::size_t live_positions() const;

  std::shared_ptr<fst_group> group;
  std::shared_ptr<result_fst> current_result;
  parsing_params_t params;
  node_map_ptr current_states;
  node_map_ptr kept_states;
  std::vector<std::string> input_symbols;
  std::vector<generic_arc_t> arcs_;  // scratch for match_arc
  std::size_t live_position_bound_ = MAX_LIVE_POSITIONS;
  std::vector<parsing_node_map_t::node_type> spare_nodes_;  // emptied per parse
  using rank_t = std::pair<double, std::size_t>;
  std::vector<rank_t> ranks_;  // scratch for bound_live_positions
  // The result's key of each output symbol met in this parse, by member
  // and label: an output text is copied out of its table and hashed once
  // per parse rather than once per explored arc (a long NL return taken
  // on every word would otherwise cost its length at every step).
  std::unordered_map<uint64_t, int> output_keys_;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_PARSER_H
