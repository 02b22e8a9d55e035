/*
 * Generates one sentence per call by walking the group from its start position and recording each
 * chosen arc into a new result through path_recorder. The walk finishes when get_random_arc says
 * to stop. The walk's length is capped, so a cycle with no way out ends in an error instead of
 * looping forever.
 */
#include "random_generator.h"

#include <string>

#include "path_recorder.h"
#include "result_fst.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

random_generator::random_generator(std::shared_ptr<fst_group> g,
                                   int max_arcs)
    : group(std::move(g)), max_walk_arcs(max_arcs) {
  if (!group)
    throw value_error(std::string("Expecting a grammar to generate from"));
  if (max_walk_arcs < 1)
    throw value_error("Expecting the most arcs of a random walk to be at "
                      "least 1, but it is:" +
                      std::to_string(max_walk_arcs));
}

std::shared_ptr<result_base> random_generator::generate_sentence() {
  auto walk = std::make_shared<result_fst>();
  runtime_internal::path_recorder recorder(*group, *walk);
  generic_node_t node = group->start_node();
  generic_arc_t arc;
  int taken = 0;
  // get_random_arc either picks a candidate or says stop (only at a final
  // position of the grammar); a position with no candidate raises.
  while (!group->get_random_arc(node, arc)) {
    // The count is checked before recording, so at most max_walk_arcs arcs are recorded; with a
    // cap of 1, the second arc raises.
    if (++taken > max_walk_arcs)
      throw cyclic_fst("A random walk took more than " +
                       std::to_string(max_walk_arcs) +
                       " arcs without stopping at a final state; the "
                       "grammar probably has a cycle it cannot leave");
    recorder.add_arc(node, arc);
    node = arc.next;
  }
  recorder.finish(node);
  // The result is kept only after finish succeeds, so a failed walk leaves the previous result in
  // place.
  current_result = walk;
  return walk;
}

}  // namespace wexanlu
