// The records passed between the vocabulary, the rule-to-edge compiler and
// the transducer construction.
//
// edge_t is one weighted transducer edge with its labels as symbol texts
// (the vocabulary's tables give their keys later); node_pair_t is a pair of
// states: a rule's start and end, or an open group's outer start and end.
// Plain values, freely copied.
#ifndef WEXANLU_COMPILER_EDGE_H
#define WEXANLU_COMPILER_EDGE_H

#include <string>

namespace wexanlu {

struct edge_t {
  int from = 0;
  int to = 0;
  // Narrowed to float only when the transducer is built.
  double weight = 0.0;
  // "ε", "σ" or one byte.
  std::string ilabel;
  // "ε", "σ" or a formatted element text ("C:" + byte, "N:...", "G:...",
  // "S:", "E:...", "P:", "Q:...").
  std::string olabel;
};

struct node_pair_t {
  int start = 0;
  int end = 0;
};

}  // namespace wexanlu

#endif  // WEXANLU_COMPILER_EDGE_H
