// Determinisation of a grammar's large parts on their own, as a
// preparation for optimising the whole grammar.
//
// Why.  The grammar builder joins the alternatives of an alternation in one
// state by epsilon arcs, and repeats a part ("*", "+") by an epsilon arc
// from its end back to its head.  Epsilon removal copies the arcs that leave
// a state's epsilon closure into the state: when thousands of alternatives
// end by epsilons in a state whose closure holds thousands of arcs (the head
// of the same alternation repeated, or the next large alternation), that is
// quadratic, and determinisation then hashes as many subsets as large as the
// alternation.  A part determinised on its own first starts with one arc
// per distinct first symbol and ends in the state that follows it, so the
// copies stay few.
//
// What.  A part is a region entered only through a state s and left only
// through a state t: every arc leaving a state of the part goes into the
// part (from t only back to s), no state of the part other than s and t is
// final or the start, and a final s is not entered again from inside.  Its
// relation is that of its paths from s to t.  The candidates are the states
// t that many arcs enter (a join), with the state s that dominates them most
// closely, and the loops, an epsilon arc from t back to a state s that
// dominates it; the part is s and every state that reaches t without passing
// s.  Innermost first, every candidate that is a part of at least
// `min_part_arcs` arcs and that epsilons join to something wide is
// replaced: s loses its arcs and gets one epsilon arc into the part's
// epsilon removal and determinisation (of its arcs as they are, each input,
// output and weight together one symbol, so that no weight or output moves
// along a path), held in the states that the old part leaves free; a final
// state of that without arcs is t itself, the others lead to t by epsilon
// arcs weighing their final weights.  States of the old part that are not
// used again stay behind without arcs, unreachable, for the next connect to
// drop.  The transducer keeps its weighted relation: the same paths, outputs
// and weights.
//
// The symbol tables are not read: markers that must stay apart (NL returns,
// factory-rule markers) must already read symbols of their own.
//
// Errors: fst_exception when a part's determinisation outgrows its budget
// (see foundation_internal::determinize_within_budget) or an OpenFst step
// reports an error; the transducer is then partly rewritten and must be
// discarded.
#ifndef WEXANLU_FOUNDATION_FST_LARGE_PARTS_H
#define WEXANLU_FOUNDATION_FST_LARGE_PARTS_H

#include <cstddef>

#include <fst/vector-fst.h>

namespace wexanlu {

namespace foundation_internal {

// Returns the number of parts replaced; with none, the transducer is
// untouched.  Only parts that epsilons join to something wide are replaced
// (see worth_replacing in the .cpp), unless `every_part` is set.
std::size_t optimize_large_parts(fst::StdVectorFst* fst, std::size_t min_part_arcs,
                                 bool every_part = false);

}  // namespace foundation_internal

}  // namespace wexanlu

#endif  // WEXANLU_FOUNDATION_FST_LARGE_PARTS_H
