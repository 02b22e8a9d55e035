// What a search keeps for one position, and the weight-to-integer
// truncation that ranks positions.
//
// Plain values: no ownership, no errors.
#ifndef WEXANLU_RUNTIME_PARSING_NODE_INFO_H
#define WEXANLU_RUNTIME_PARSING_NODE_INFO_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "generic_arc.h"

namespace wexanlu {

struct parsing_node_info_t {
  // Cost of the best path found to the position: the sum of the tropical
  // weights of its arcs, widened to double (a factory rule's final weight
  // is on the return arc that leaves it).  The beam prunes on this.
  double weight = 0.0;
  // Arcs on that path (epsilon arcs, links and return arcs included); the
  // number of steps on the position's chain in the result transducer.
  int32_t num_arcs = 0;
  // The position is a final state of the group's member 0.
  bool is_final = false;
  // State of the result transducer where the position's path ends.
  int32_t result_state = 0;
  // What ending the path here adds: the grammar's final weight at the
  // position when is_final is set, else 0.
  double final_weight = 0.0;

  // The weight of the path as an accepted path of the grammar: the weight
  // that ranks final positions and sets the score.
  double total_weight() const { return weight + final_weight; }
};

// A search's positions; the map's order (member, then state) is the search
// order and decides ties.  Held by std::shared_ptr.
using parsing_node_map_t = std::map<generic_node_t, parsing_node_info_t>;

// A weight truncated toward zero to a 32-bit integer (2.9 -> 2, -1.5 -> -1),
// as the beam threshold and the ranking of final positions use it.  Weights
// beyond the int32 range saturate at its ends, and NaN ranks last
// (INT32_MAX), so an infinite or broken weight never makes the conversion
// undefined.
inline int32_t truncate_weight_to_int32(double weight) {
  if (std::isnan(weight)) return std::numeric_limits<int32_t>::max();
  if (weight >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (weight <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(weight);
}

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_PARSING_NODE_INFO_H
