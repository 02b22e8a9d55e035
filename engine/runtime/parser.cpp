// The sentence search.
//
// The search is a breadth-first relaxation over tokens.  The frontier maps
// each position (member, state) to the cheapest path found to it; a step
// over a token replaces the frontier by the positions its arcs reach, each
// keeping the cheapest arriving path (the first one on a tie, in map order
// and then arc order, so ties are broken the same way every time).  Between
// tokens an ε closure follows ε arcs pass by pass; a position survives the
// closure only when it can read a real symbol or is final, and keeps the
// cheapest weight seen over all passes.  Paths are never copied: every
// explored arc adds one state to the result transducer that points back to
// the state of its source, so a position carries only where its path ends.
//
// Weights: a position's weight is the sum of the arc weights of its path,
// a factory rule's final weight included (it is on the return arc that
// leaves the rule).  The grammar's own final weight at a final position is
// kept beside it and added only where a path ends there: to rank the final
// positions and to score the parse.  So a parse weighs what the grammar
// transducer gives its path, whatever weight pushing left on final states,
// while the beam (which prunes paths that may still go on) sees the arc
// weights alone.
//
// The beam: after the blank that ends a word, a frontier of more than
// max_states positions is cut to those whose weight is at most the
// max_states-th smallest weight, truncated to an integer.  The cut never
// goes below the smallest live weight, so a frontier that is alive is never
// emptied by the truncation (weights between 0 and 1 would otherwise all
// fall below a threshold of 0).  The threshold is found with a bounded
// max-heap of max_states weights.
//
// Costs: each token costs the arcs leaving the frontier; pruning bounds the
// frontier only at word boundaries, so a word is always searched in full.
#include "parser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

#include "result_fst.h"
#include "string_utils.h"
#include "symbol_codes.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

const char* const kEpsilonToken = "\xCE\xB5";

void refuse_overlong_sentence(const std::string& text) {
  if (text.size() > MAX_SENTENCE_BYTES)
    throw value_error("Sentence longer than the limit of " +
                      std::to_string(MAX_SENTENCE_BYTES) + " bytes:" +
                      std::to_string(text.size()));
}

void refuse_bad_max_states(const parsing_params_t& params) {
  if (params.max_states < 1)
    throw value_error("Expecting max_states to be at least 1, but it is:" +
                      std::to_string(params.max_states));
}

// Marks whether a path may end at `node` and what ending it there adds.
void set_end(const fst_group& group, const generic_node_t& node,
             parsing_node_info_t& info) {
  info.is_final = group.is_final_node(node);
  info.final_weight =
      info.is_final ? static_cast<double>(group.final_weight(node)) : 0.0;
}

// Keeps `info` for `node` unless the map already has a cheaper or equal
// entry there.
void keep_cheapest(parsing_node_map_t& map, const generic_node_t& node,
                   const parsing_node_info_t& info) {
  auto found = map.find(node);
  if (found == map.end()) {
    map.emplace(node, info);
  } else if (found->second.weight > info.weight) {
    found->second = info;
  }
}

}  // namespace

parser::parser(std::shared_ptr<fst_group> g, const parsing_params_t& p)
    : group(std::move(g)),
      params(p),
      current_states(std::make_shared<parsing_node_map_t>()),
      kept_states(std::make_shared<parsing_node_map_t>()) {
  if (!group) throw value_error(std::string("Expecting a grammar to parse with"));
  refuse_bad_max_states(params);
}

std::vector<std::string> parser::tokenize(const std::string& text) {
  std::vector<std::string> tokens;
  std::istringstream words(text);
  words.imbue(std::locale::classic());
  std::string word;
  while (words >> word) {
    for (char byte : word) tokens.emplace_back(1, byte);
    tokens.emplace_back(" ");
  }
  return tokens;
}

void parser::initialize_input_symbols(const std::string& text) {
  input_symbols = tokenize(text);
}

std::shared_ptr<result_base> parser::parse_sentence(const std::string& text) {
  refuse_overlong_sentence(text);
  current_result = std::make_shared<result_fst>();
  current_result->set_parsing_params(params);
  const int root = current_result->get_final_state();

  initialize_input_symbols(text);
  current_states = std::make_shared<parsing_node_map_t>();
  kept_states = std::make_shared<parsing_node_map_t>();

  const generic_node_t start = group->start_node();
  parsing_node_info_t start_info;
  start_info.weight = 0.0;
  start_info.num_arcs = 0;
  set_end(*group, start, start_info);
  start_info.result_state = root;
  current_states->emplace(start, start_info);

  parse_epsilons();
  for (const std::string& token : input_symbols) {
    parse_input_symbol(token);
    if (token == " ") prune_states();
    parse_epsilons();
  }
  current_result->process_result(*current_states);
  return current_result;
}

void parser::parse_input_symbol(const std::string& token) {
  const int symbol =
      token == kEpsilonToken
          ? 0
          : static_cast<unsigned char>(token[0]) + BYTE_SYMBOL_CODE_START;
  auto next = std::make_shared<parsing_node_map_t>();
  std::string output;
  for (const auto& entry : *current_states) {
    const generic_node_t& position = entry.first;
    const parsing_node_info_t& info = entry.second;
    group->match_arc(symbol, position, arcs_);
    for (const generic_arc_t& arc : arcs_) {
      // An arc of infinite weight is a path the grammar rules out.
      if (!std::isfinite(arc.weight)) continue;
      group->find_osymbol(position, arc.olabel, output);
      parsing_node_info_t reached;
      reached.result_state = current_result->add_state_and_arc_to_result_fst(
          token, output, info.result_state);
      reached.weight = static_cast<double>(arc.weight) + info.weight;
      reached.num_arcs = info.num_arcs + 1;
      set_end(*group, arc.next, reached);
      keep_cheapest(*next, arc.next, reached);
    }
    if (symbol == 0 && !group->only_epsilon_transitions(position))
      keep_cheapest(*kept_states, position, info);
  }
  current_states = next;
}

void parser::parse_epsilons() {
  int passes = 0;
  while (!current_states->empty()) {
    parse_input_symbol(kEpsilonToken);
    if (++passes > MAX_EPSILON_CLOSURE_PASSES)
      throw epsilon_cyclic_fst(std::string(
          "It's possible that your fst has cycles with input epsilons. Which "
          "is not allowed."));
  }
  for (const auto& entry : *kept_states) current_states->insert(entry);
  kept_states->clear();
}

std::size_t parser::live_positions() const {
  return current_states->size() + kept_states->size();
}

void parser::put_in_heap_if_less_than_max(std::vector<double>& heap,
                                          double weight) const {
  if (static_cast<int>(heap.size()) < params.max_states) {
    heap.push_back(weight);
    std::push_heap(heap.begin(), heap.end());
  } else if (weight < heap.front()) {
    std::pop_heap(heap.begin(), heap.end());
    heap.back() = weight;
    std::push_heap(heap.begin(), heap.end());
  }
}

double parser::calculate_pruning_threshold() const {
  std::vector<double> heap;
  heap.reserve(static_cast<std::size_t>(params.max_states));
  double smallest = std::numeric_limits<double>::infinity();
  for (const auto* map : {current_states.get(), kept_states.get()}) {
    for (const auto& entry : *map) {
      put_in_heap_if_less_than_max(heap, entry.second.weight);
      smallest = std::min(smallest, entry.second.weight);
    }
  }
  if (heap.empty()) return smallest;
  const double threshold = truncate_weight_to_int32(heap.front());
  // Truncation may fall below every live weight; never cut the best one.
  return std::max(threshold, smallest);
}

void parser::prune_states() {
  const std::size_t live = live_positions();
  if (live != 0 && live > static_cast<std::size_t>(params.max_states))
    prune_states(calculate_pruning_threshold());
}

void parser::prune_states(double threshold) {
  for (auto* map : {current_states.get(), kept_states.get()}) {
    for (auto it = map->begin(); it != map->end();) {
      if (it->second.weight <= threshold) {
        ++it;
      } else {
        it = map->erase(it);
      }
    }
  }
}

}  // namespace wexanlu
