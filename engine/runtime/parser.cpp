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
// The bound: the beam leaves the inside of a word alone, so after every ε
// closure a frontier of more than MAX_LIVE_POSITIONS positions is cut to
// that many, the lightest first and, among equal weights, the first in node
// order.  Unlike the beam's integer threshold this is a hard count, so
// positions of equal weight cannot keep it open.
//
// Costs: each token costs the arcs leaving the frontier, at most
// MAX_LIVE_POSITIONS positions; a frontier within the bound costs one size
// test per token.
#include "parser.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <locale>
#include <sstream>
#include <utility>
#include <vector>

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
  // +infinity exactly where the position is not final.
  const float weight = group.final_weight(node);
  info.is_final = weight != std::numeric_limits<float>::infinity();
  info.final_weight = info.is_final ? static_cast<double>(weight) : 0.0;
}

// Keeps the entry of `from` for its position unless `map` already has a
// cheaper or equal entry there; the entry is moved, not copied, when `map`
// has none (`from` is dropped after the pass).
void keep_cheapest(parsing_node_map_t& map, parsing_node_map_t& from,
                   parsing_node_map_t::iterator entry) {
  // Passes run in node order, so a new entry usually goes last.
  if (map.empty() || map.rbegin()->first < entry->first) {
    map.insert(map.end(), from.extract(entry));
    return;
  }
  auto found = map.find(entry->first);
  if (found == map.end()) {
    map.insert(from.extract(entry));
  } else if (found->second.weight > entry->second.weight) {
    found->second = entry->second;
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
  output_keys_.clear();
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
  bound_live_positions();
  for (const std::string& token : input_symbols) {
    parse_input_symbol(token);
    if (token == " ") prune_states();
    parse_epsilons();
    bound_live_positions();
  }
  // The scratch of a long or wide parse is not kept for the next.
  std::vector<parsing_node_map_t::node_type>().swap(spare_nodes_);
  std::vector<rank_t>().swap(ranks_);
  std::unordered_map<uint64_t, int>().swap(output_keys_);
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
  const int input_key = current_result->input_key(token);
  for (auto entry = current_states->begin(); entry != current_states->end();) {
    const generic_node_t& position = entry->first;
    const parsing_node_info_t& info = entry->second;
    group->match_arc(symbol, position, arcs_);
    for (const generic_arc_t& arc : arcs_) {
      // An arc of infinite weight is a path the grammar rules out.
      if (!std::isfinite(arc.weight)) continue;
      const uint64_t label =
          (static_cast<uint64_t>(static_cast<uint32_t>(position.fst_index))
           << 32) |
          static_cast<uint32_t>(arc.olabel);
      auto known = output_keys_.find(label);
      if (known == output_keys_.end()) {
        group->find_osymbol(position, arc.olabel, output);
        known =
            output_keys_.emplace(label, current_result->output_key(output))
                .first;
      }
      parsing_node_info_t reached;
      reached.result_state =
          current_result->add_step(input_key, known->second, info.result_state);
      reached.weight = static_cast<double>(arc.weight) + info.weight;
      reached.num_arcs = info.num_arcs + 1;
      set_end(*group, arc.next, reached);
      keep_cheapest_reusing(*next, arc.next, reached);
    }
    const auto here = entry++;
    if (symbol == 0 && !group->only_epsilon_transitions(position))
      keep_cheapest(*kept_states, *current_states, here);
  }
  recycle(*current_states);
  current_states = next;
}

void parser::keep_cheapest_reusing(parsing_node_map_t& map,
                                   const generic_node_t& node,
                                   const parsing_node_info_t& info) {
  const auto place = map.lower_bound(node);
  if (place != map.end() && !(node < place->first)) {
    if (place->second.weight > info.weight) place->second = info;
  } else if (spare_nodes_.empty()) {
    map.emplace_hint(place, node, info);
  } else {
    parsing_node_map_t::node_type spare = std::move(spare_nodes_.back());
    spare_nodes_.pop_back();
    spare.key() = node;
    spare.mapped() = info;
    map.insert(place, std::move(spare));
  }
}

void parser::recycle(parsing_node_map_t& map) {
  while (!map.empty()) spare_nodes_.push_back(map.extract(map.begin()));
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
  // The frontier is empty here: the kept positions become the frontier.
  std::swap(current_states, kept_states);
}

void parser::set_live_position_bound(std::size_t bound) {
  if (bound < 1)
    throw value_error(std::string("Expecting a bound of at least 1 live position"));
  live_position_bound_ = bound;
}

// Runs after a closure, when every live position is in current_states.
void parser::bound_live_positions() {
  parsing_node_map_t& frontier = *current_states;
  if (frontier.size() <= live_position_bound_) return;
  // A position ranks by its weight (NaN after every weight), then by its
  // place in node order, so that no two ranks are equal.
  const auto rank_of = [](const parsing_node_info_t& info, std::size_t place) {
    return rank_t(std::isnan(info.weight) ? std::numeric_limits<double>::infinity()
                                          : info.weight,
                  place);
  };
  std::vector<rank_t>& ranks = ranks_;
  ranks.clear();
  for (const auto& entry : frontier)
    ranks.push_back(rank_of(entry.second, ranks.size()));
  const auto last_kept =
      ranks.begin() + static_cast<std::ptrdiff_t>(live_position_bound_ - 1);
  std::nth_element(ranks.begin(), last_kept, ranks.end());
  const rank_t cut = *last_kept;
  std::size_t place = 0;
  for (auto it = frontier.begin(); it != frontier.end(); ++place) {
    if (cut < rank_of(it->second, place)) {
      spare_nodes_.push_back(frontier.extract(it++));
    } else {
      ++it;
    }
  }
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
