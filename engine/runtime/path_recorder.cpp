/*
 * Records a chosen path one arc at a time into a result transducer, keeping the path's weight, arc
 * count and end position in one record. It then gives the result a frontier holding only that
 * record, so the result interprets it as it would a parse's final frontier.
 */
#include "path_recorder.h"

namespace wexanlu {

namespace runtime_internal {

path_recorder::path_recorder(fst_group& group, result_fst& result)
    : group_(group), result_(result) {
  record_.weight = 0.0;
  record_.num_arcs = 0;
  set_end(group_.start_node());
  record_.result_state = result_.get_final_state();
}

void path_recorder::add_arc(const generic_node_t& from,
                            const generic_arc_t& arc) {
  group_.find_isymbol(from, arc.ilabel, isym_);
  group_.find_osymbol(from, arc.olabel, osym_);
  // Each step is appended after the previous step's result state, and the returned state becomes
  // the origin of the next step.
  const int state =
      result_.add_state_and_arc_to_result_fst(isym_, osym_, record_.result_state);
  record_.weight += static_cast<double>(arc.weight);
  record_.num_arcs += 1;
  set_end(arc.next);
  record_.result_state = state;
}

void path_recorder::set_end(const generic_node_t& node) {
  record_.is_final = group_.is_final_node(node);
  record_.final_weight =
      record_.is_final ? static_cast<double>(group_.final_weight(node)) : 0.0;
}

void path_recorder::finish(const generic_node_t& last) {
  parsing_node_map_t nodes;
  nodes.emplace(last, record_);
  result_.process_result(nodes);
}

}  // namespace runtime_internal

}  // namespace wexanlu
