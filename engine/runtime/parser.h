// Best-path search of one sentence through one grammar group.
//
//   parser p(group, params);
//   std::shared_ptr<result_base> r = p.parse_sentence("set an alarm");
//
// The sentence becomes one token per byte of each word, each word followed
// by a blank token; the search steps over the tokens from the group's start,
// linking factory rules as it crosses their references, keeps the frontier
// small with a beam applied at word boundaries, records each arc that wins
// a position in the parse's result, and hands the final frontier to the
// result, which picks and interprets the best accepting path.  A parse that would explore
// more than MAX_SEARCH_STEPS arcs is refused rather than cut short.
//
// Owns nothing but shared pointers (the group, the current result).  One
// thread at a time; parsing changes the group's links.  Throws value_error
// for max_states below 1 and for a parse past MAX_SEARCH_STEPS,
// epsilon_cyclic_fst for ε cycles, and passes on the errors of linking and
// interpretation.  After any error the parser is ready for the next
// sentence.
#ifndef WEXANLU_RUNTIME_PARSER_H
#define WEXANLU_RUNTIME_PARSER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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

// The most arcs one parse explores: every arc that the search follows from a
// position, over a byte, a blank or an ε, summed over the sentence.  Each costs
// a look-up in the frontier and at most one recorded step (12 bytes), so this
// bounds both the time and the memory of a parse.  The beam (max_states) prunes
// only at word boundaries; inside a word a grammar whose positions multiply
// from byte to byte (`[*$c a $c $c ...]`) would otherwise carry thousands of
// them over every byte of a long word.  A parse that reaches the limit throws
// value_error naming it; below it the search is exactly the search without it.
// 10,000 alternatives that all stay alive over a sentence of 100 bytes take
// about 1,000,000.
constexpr std::size_t MAX_SEARCH_STEPS = std::size_t{1} << 22;

class parser : public sentence_parser_base {
 public:
  parser(std::shared_ptr<fst_group> group, const parsing_params_t& params);

  std::shared_ptr<result_base> parse_sentence(const std::string& text) override;

  // Tokens of a sentence: every byte of every word, then " " after each word.
  static std::vector<std::string> tokenize(const std::string& text);

  // Replaces MAX_SEARCH_STEPS for this parser's later parses; kNoStepLimit
  // turns it off.  Tests use it to compare searches with and without it.
  static constexpr std::size_t kNoStepLimit = static_cast<std::size_t>(-1);
  void set_search_step_limit(std::size_t limit) { step_limit_ = limit; }
  // The arcs explored by the last parse, so far as it went.
  std::size_t search_steps() const { return steps_; }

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
  void count_steps(std::size_t arcs);
  void release_parse_scratch();
  // Map entries are recycled within a parse: the nodes of a finished
  // frontier serve the next one instead of being freed and allocated again.
  // Inserts `node`, which `map` does not hold, just before `place`.
  void insert_reusing(parsing_node_map_t& map, parsing_node_map_t::iterator place,
                      const generic_node_t& node, const parsing_node_info_t& info);
  void recycle(parsing_node_map_t& map);
  std::size_t live_positions() const;

  std::shared_ptr<fst_group> group;
  std::shared_ptr<result_fst> current_result;
  parsing_params_t params;
  node_map_ptr current_states;
  node_map_ptr kept_states;
  std::vector<std::string> input_symbols;
  std::vector<generic_arc_t> arcs_;  // scratch for match_arc
  std::size_t step_limit_ = MAX_SEARCH_STEPS;
  std::size_t steps_ = 0;     // arcs explored in this parse
  std::size_t sentence_bytes_ = 0;
  std::vector<parsing_node_map_t::node_type> spare_nodes_;  // emptied per parse
  // The result's key of each output symbol met in this parse, by member
  // and label: an output text is copied out of its table and hashed once
  // per parse rather than once per explored arc (a long NL return taken
  // on every word would otherwise cost its length at every step).
  std::unordered_map<uint64_t, int> output_keys_;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_PARSER_H
