// Sentences of a grammar by weighted random walks, one walk per call.
//
//   random_generator g(group);
//   std::shared_ptr<result_base> r = g.generate_sentence();
//
// A walk starts at the group's start position and at every position picks
// one of its arcs (or stopping, at a final position of the grammar) with a
// probability proportional to exp(-weight), linking factory rules as it
// crosses their references, until it stops.  The result holds the walk's
// input text as the sentence and the meaning of its output symbols, worked
// out by the built-in interpreter.
//
// The draws come from the C library's rand(), which the library never
// seeds: a process makes the same walks after the same calls, and anything
// else that calls rand() in between changes them.
//
// Owns shared pointers to its group and to the last result.  One thread at
// a time; walking changes the group's links.  Errors: value_error for a
// null group or a cap below 1; arc_index_out_of_range at a position that
// has nothing to choose (a dead end); cyclic_fst when a walk is longer than
// its cap (a cycle that never reaches a final position); the errors of
// linking and interpretation pass through.  A failed call returns nothing.
#ifndef WEXANLU_RUNTIME_RANDOM_GENERATOR_H
#define WEXANLU_RUNTIME_RANDOM_GENERATOR_H

#include <memory>

#include "fst_group.h"
#include "wexanluapi/result_base.h"
#include "wexanluapi/sentence_generator_base.h"

namespace wexanlu {

class result_fst;

// Most arcs one random walk may take.  A walk over a grammar whose final
// positions are reachable ends long before this with near certainty.
constexpr int MAX_RANDOM_WALK_ARCS = 100000;

class random_generator : public sentence_generator_base {
 public:
  explicit random_generator(std::shared_ptr<fst_group> group,
                            int max_walk_arcs = MAX_RANDOM_WALK_ARCS);

  // A new result holding one walk's sentence; never null.
  std::shared_ptr<result_base> generate_sentence() override;

 private:
  std::shared_ptr<result_fst> current_result;
  std::shared_ptr<fst_group> group;
  int max_walk_arcs;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_RANDOM_GENERATOR_H
