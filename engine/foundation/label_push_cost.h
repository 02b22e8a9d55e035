// What minimising a grammar transducer would cost, measured before it runs.
//
// fst::Minimize takes a transducer that is not an acceptor (every grammar
// with an NL return or a factory reference) through the left string
// semiring: each state gets the longest common prefix of the outputs of all
// its paths to a final state, each arc keeps the labels left over, and the
// strings are split back into arcs afterwards.  On a stretch of n output
// labels where the grammar offers no choice, the prefix at each state is
// the whole rest of the stretch, so the strings hold about n * n / 2 labels
// (one list node each: some 30 bytes and one to two microseconds of work
// per label), so a rule file of a few kilobytes can cost minutes and
// gigabytes.  label_push_cost bounds that mass from above, and optimize refuses
// a transducer whose bound exceeds MAX_LABEL_PUSH_COST instead of minimising.
//
// The bound.  Let s(q) be the fewest non-epsilon output labels on a path
// from q to a final state.  Every path from q emits at least s(q) labels and
// the prefix at q is a prefix of each, so it holds at most s(q) labels; an
// arc q -> r keeps at most its own label plus the prefix at r.  The cost is
// the sum of s(q) over the states plus, over the arcs, 1 for a labelled arc
// and s(r) for its target.  It is exact on a chain and loose where paths
// part (the common prefix is then shorter than the shortest path).
//
// Cost of the measure itself: one backward breadth-first walk, linear in
// states and arcs.  Nothing is thrown; nothing is changed.
#ifndef WEXANLU_FOUNDATION_LABEL_PUSH_COST_H
#define WEXANLU_FOUNDATION_LABEL_PUSH_COST_H

#include <fst/vector-fst.h>

#include <cstdint>

namespace wexanlu {

// The most label_push_cost that optimize minimises: about a gigabyte and
// under a minute of label pushing (a stretch of some 5,800 output labels
// without a choice, or a grammar of 10,000 phrases of ten words each with
// an NL return of its own, which comes to half of it).
constexpr int64_t MAX_LABEL_PUSH_COST = int64_t{1} << 25;

// A large grammar pushes labels in proportion to its size even when no
// stretch is long (each of 10,000 phrases with an NL return of its own adds
// its share), so the limit grows with the transducer: it is the larger of
// MAX_LABEL_PUSH_COST and this many labels per state and per arc.  Only a
// cost that grows faster than the grammar (a long chain of output without a
// choice) goes past it.
constexpr int64_t LABEL_PUSH_COST_PER_ELEMENT = 32;

namespace foundation_internal {

// The limit for `fst` as described above.
int64_t label_push_cost_limit(const fst::StdVectorFst& fst);

// The bound described above; 0 for an acceptor (labels equal on every arc),
// which fst::Minimize minimises without pushing labels.  States from which
// no final state can be reached count 0.  Saturates at INT64_MAX.
int64_t label_push_cost(const fst::StdVectorFst& fst);

}  // namespace foundation_internal

}  // namespace wexanlu

#endif  // WEXANLU_FOUNDATION_LABEL_PUSH_COST_H
