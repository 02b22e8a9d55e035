// Depth-first enumeration of a group's accepted paths, one per call.
//
// The path is kept as three stacks: the positions it passes (nodes, from
// the start), the arcs between them (arcs, one fewer), and for every
// position the index of the next of its arcs to try (positions).  A call
// descends along the first arc it may take from the last position; where
// none is left it stops if the position is final (that is the path to
// give) and otherwise takes the last arc back and moves on to the next arc
// of the position before.  After a path has been given its last position is
// taken back the same way, so the next call resumes exactly after it.
// Every arc of every position is tried once for each way of reaching that
// position, hence depth first in stored order with each accepted path given
// exactly once, and the final position after every path beyond it.
//
// Why it ends: on a graph with a cycle the plain search would descend along
// the cycle for ever.  Here an arc is not taken when its target already
// stands twice on the path, so a path passes each position at most twice:
// every loop of the grammar (a repeated part of a rule) is gone round once,
// and the sentences with one repetition come out beside those with none,
// while a path stays at most twice as long as the number of positions.  The
// joined graph is finite except where a factory rule reaches itself (each
// crossing adds a member, so the positions are always new), and the length
// cap bounds that.  Paths of bounded length that repeat no position more
// than twice, in a graph that they can only grow by a bounded amount, are
// finitely many, so the enumeration ends; the step cap also bounds the time
// of each call on graphs with very many such paths.
//
// Cost: each step is one arc lookup (plus a link the first time a factory
// reference is crossed) and a map lookup, O(log path length); giving a path
// records all its arcs, O(path length).
#include "thorough_generator.h"

#include <cmath>
#include <string>

#include "path_recorder.h"
#include "result_fst.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

thorough_generator::thorough_generator(
    std::shared_ptr<fst_group> g, const thorough_generator_limits_t& l)
    : group(std::move(g)), limits(l) {
  if (!group)
    throw value_error(std::string("Expecting a grammar to generate from"));
  if (limits.max_path_arcs < 0)
    throw value_error("Expecting the most arcs of a generated path to be at "
                      "least 0, but it is:" +
                      std::to_string(limits.max_path_arcs));
  if (limits.max_steps_per_sentence < 1)
    throw value_error("Expecting the most steps per generated sentence to be "
                      "at least 1, but it is:" +
                      std::to_string(limits.max_steps_per_sentence));
  positions.push_back(0);
  nodes.push_back(group->start_node());
  ++on_path[nodes.back()];
}

void thorough_generator::push(const generic_arc_t& arc) {
  arcs.push_back(arc);
  positions.push_back(0);
  nodes.push_back(arc.next);
  ++on_path[arc.next];
}

void thorough_generator::pop_node() {
  auto count = on_path.find(nodes.back());
  if (--count->second == 0) on_path.erase(count);
  nodes.pop_back();
  positions.pop_back();
}

bool thorough_generator::may_enter(const generic_node_t& node) const {
  auto count = on_path.find(node);
  return count == on_path.end() || count->second < MAX_VISITS_PER_PATH;
}

bool thorough_generator::spend_step() {
  return ++steps <= limits.max_steps_per_sentence;
}

thorough_generator::arc_search thorough_generator::next_arc(
    generic_arc_t& arc) {
  for (;;) {
    if (group->get_arc_at_node_and_position(nodes.back(), positions.back(),
                                            arc))
      return arc_search::none_left;
    if (std::isfinite(arc.weight) && may_enter(arc.next)) {
      if (static_cast<int>(arcs.size()) < limits.max_path_arcs)
        return arc_search::found;
      // At the length cap nothing beyond this position is tried: it counts
      // as having no further arcs.
      cut_short = true;
      return arc_search::none_left;
    }
    cut_short = true;
    ++positions.back();
    if (!spend_step()) return arc_search::out_of_steps;
  }
}

bool thorough_generator::get_next_path() {
  steps = 0;
  generic_arc_t arc;
  for (;;) {
    if (!spend_step()) {
      cut_short = true;
      return true;
    }
    switch (next_arc(arc)) {
      case arc_search::found:
        push(arc);
        continue;
      case arc_search::out_of_steps:
        return true;
      case arc_search::none_left:
        break;
    }
    if (group->is_final_node(nodes.back())) return false;
    pop_node();
    if (nodes.empty()) return true;
    arcs.pop_back();
    ++positions.back();
  }
}

std::shared_ptr<result_base> thorough_generator::generate_sentence() {
  if (done) return nullptr;
  done = get_next_path();
  if (done) return nullptr;

  auto path = std::make_shared<result_fst>();
  runtime_internal::path_recorder recorder(*group, *path);
  for (size_t k = 0; k < arcs.size(); ++k) recorder.add_arc(nodes[k], arcs[k]);
  recorder.finish(nodes.back());
  current_result = path;

  pop_node();
  if (!arcs.empty()) arcs.pop_back();
  if (nodes.empty())
    done = true;
  else
    ++positions.back();
  return path;
}

}  // namespace wexanlu
