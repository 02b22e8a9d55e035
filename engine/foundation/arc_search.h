// Binary search over the arcs of one state whose arcs are sorted by input
// label, as every stored grammar's are.
//
// Arcs are addressed by index 0..narcs-1 through an OpenFst arc iterator;
// every in-range read moves the iterator there (Seek), so afterwards the
// iterator stands at the last index read.  Indices outside 0..narcs-1 read
// as a virtual arc with input label -1, so the ends of the array behave like
// arcs of a label that never occurs.  The iterator is borrowed; nothing is
// owned and nothing is thrown.  The run of arcs reading a label is found by
//   b = binary_search_begin(label, aiter, 0, narcs, narcs);
//   e = (b == -1) ? -1 : binary_search_end(label, aiter, b, narcs, narcs);
// and read as get_arc_at_position(aiter, i, narcs) for i in [b, e).
#ifndef WEXANLU_FOUNDATION_ARC_SEARCH_H
#define WEXANLU_FOUNDATION_ARC_SEARCH_H

#include <fst/vector-fst.h>

namespace wexanlu {

class arc_search {
 public:
  // The arc at `pos` (the iterator moves there), or the arc (-1, -1,
  // +infinity, 0) when pos is outside 0..narcs-1 (the iterator stays).
  static fst::StdArc get_arc_at_position(
      fst::ArcIterator<fst::StdVectorFst>& aiter, int pos, int narcs);

  // The index in [lo, hi) where the run of arcs reading `label` begins (its
  // first arc over the whole array, so an index inside a run that starts
  // before lo is not reported), or -1.
  static int binary_search_begin(int label,
                                 fst::ArcIterator<fst::StdVectorFst>& aiter,
                                 int lo, int hi, int narcs);

  // One past the last arc of the run of arcs reading `label`, found with its
  // last arc in [lo, hi), or -1.
  static int binary_search_end(int label,
                               fst::ArcIterator<fst::StdVectorFst>& aiter,
                               int lo, int hi, int narcs);
};

}  // namespace wexanlu

#endif  // WEXANLU_FOUNDATION_ARC_SEARCH_H
