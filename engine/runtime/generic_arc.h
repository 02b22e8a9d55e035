// Search positions and arcs as a transducer group hands them out.
//
// A group joins several member transducers into one graph; a position names
// a member and a state of that member's transducer, and an arc carries the
// position it leads to.  Plain values: no ownership, no errors.
#ifndef WEXANLU_RUNTIME_GENERIC_ARC_H
#define WEXANLU_RUNTIME_GENERIC_ARC_H

#include <cstdint>
#include <tuple>

namespace wexanlu {

struct generic_node_t {
  int32_t fst_index = 0;  // member of the group; 0 is the grammar itself
  int32_t state = 0;      // state of that member's transducer

  generic_node_t() = default;
  generic_node_t(int32_t index, int32_t s) : fst_index(index), state(s) {}
};

// Member first, then state, both signed: the iteration order of every
// position-keyed map, and so the order in which searches break ties.
inline bool operator<(const generic_node_t& a, const generic_node_t& b) {
  return std::tie(a.fst_index, a.state) < std::tie(b.fst_index, b.state);
}
inline bool operator==(const generic_node_t& a, const generic_node_t& b) {
  return a.fst_index == b.fst_index && a.state == b.state;
}
inline bool operator!=(const generic_node_t& a, const generic_node_t& b) {
  return !(a == b);
}

struct generic_arc_t {
  generic_node_t next;   // where the arc leads
  int32_t ilabel = 0;    // after sigma substitution
  int32_t olabel = 0;
  float weight = 0.0f;   // tropical
  // Target state in the arc's own transducer for an arc copied from one;
  // 0 in the links and return arcs that the group makes itself.
  int32_t nextstate = 0;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_GENERIC_ARC_H
