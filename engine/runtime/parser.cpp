// The sentence search.
//
// The search is a breadth-first relaxation over tokens.  The frontier maps
// each position (member, state) to the cheapest path found to it; a step
// over a token replaces the frontier by the positions its arcs reach, each
// keeping the cheapest arriving path (the first one on a tie, in map order
// and then arc order, so ties are broken the same way every time).  Between
// tokens an ε closure follows ε arcs pass by pass; a position survives the
// closure only when it can read a real symbol or is final, and keeps the
// cheapest weight seen over all passes.  Paths are never copied: every arc
// that reaches a position more cheaply than any before it in the step
// records one step in the result that points back to the step of its
// source, so a position carries only where its path ends.  An arc that
// loses is not recorded, since no chain can lead through it.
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
// The budget: the beam leaves the inside of a word alone, and some grammars
// multiply their positions from byte to byte, so the arcs a parse explores
// are counted as the search goes (each costs a look-up in the frontier and
// at most one recorded step).  Reaching MAX_SEARCH_STEPS ends the parse
// with an error, never with a part of the answer: below the limit every
// position the beam keeps goes on, so the answer is the whole search's.
//
// Costs: each token costs the arcs leaving the frontier, each a look-up in
// the next frontier and, when it wins, a step of 12 bytes in the result.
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
  // The scratch of a long or wide parse is not kept for the next, whether
  // the parse ends in an answer or an error.
  struct scratch_releaser {
    parser& owner;
    ~scratch_releaser() { owner.release_parse_scratch(); }
  } release_at_end{*this};
  steps_ = 0;
  sentence_bytes_ = text.size();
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
  for (const std::string& token : input_symbols) {
    parse_input_symbol(token);
    if (token == " ") prune_states();
    parse_epsilons();
  }
  current_result->process_result(*current_states);
  return current_result;
}

void parser::release_parse_scratch() {
  // On success the caller holds the result; on an error nobody reads it.
  current_result.reset();
  std::vector<parsing_node_map_t::node_type>().swap(spare_nodes_);
  std::unordered_map<uint64_t, int>().swap(output_keys_);
  current_states->clear();
  kept_states->clear();
}

void parser::count_steps(std::size_t arcs) {
  // Checked before the arcs are followed, so the limit is never passed.
  if (arcs > step_limit_ - steps_)
    throw value_error("Sentence of " + std::to_string(sentence_bytes_) +
                      " bytes needs more search than the limit of " +
                      std::to_string(step_limit_) +
                      " steps (MAX_SEARCH_STEPS, arcs explored in one parse)");
  steps_ += arcs;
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
    count_steps(arcs_.size());
    for (const generic_arc_t& arc : arcs_) {
      // An arc of infinite weight is a path the grammar rules out.
      if (!std::isfinite(arc.weight)) continue;
      const double weight = static_cast<double>(arc.weight) + info.weight;
      // Positions are stepped in node order and their arcs mostly lead on
      // in the same order, so a new position usually goes last.
      const auto place = next->empty() || next->rbegin()->first < arc.next
                             ? next->end()
                             : next->lower_bound(arc.next);
      const bool reached_before =
          place != next->end() && !(arc.next < place->first);
      // Among equal weights the first arc to reach a position keeps it.  A
      // losing arc is not recorded: no chain will ever lead through it.
      if (reached_before && !(place->second.weight > weight)) continue;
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
      reached.weight = weight;
      reached.num_arcs = info.num_arcs + 1;
      set_end(*group, arc.next, reached);
      if (reached_before)
        place->second = reached;
      else
        insert_reusing(*next, place, arc.next, reached);
    }
    const auto here = entry++;
    if (symbol == 0 && !group->only_epsilon_transitions(position))
      keep_cheapest(*kept_states, *current_states, here);
  }
  recycle(*current_states);
  current_states = next;
}

void parser::insert_reusing(parsing_node_map_t& map,
                            parsing_node_map_t::iterator place,
                            const generic_node_t& node,
                            const parsing_node_info_t& info) {
  if (spare_nodes_.empty()) {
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
