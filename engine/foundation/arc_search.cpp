#include "arc_search.h"

#include <algorithm>

namespace wexanlu {

namespace {

// The input label at index i, -1 outside the array.
int label_at(fst::ArcIterator<fst::StdVectorFst>& aiter, int i, int narcs) {
  if (i < 0 || i >= narcs) return -1;
  aiter.Seek(static_cast<size_t>(i));
  return aiter.Value().ilabel;
}

// Both searches bisect [lo, hi) for one edge of the run of arcs reading
// `label`: its first arc (answering that index) or, toward_end, its last arc
// (answering one past it).  An arc is the edge when its neighbour outward
// reads another label; inside the run the search moves toward the edge.
// The range is first cut to the array: outside it every label reads -1,
// which no search matches, so the cut changes no answer, while it keeps mid
// inside [lo, hi) and the loop from stalling on ranges given back to front
// or below 0.
int find_run_edge(int label, fst::ArcIterator<fst::StdVectorFst>& aiter,
                  int lo, int hi, int narcs, bool toward_end) {
  lo = std::max(lo, 0);
  hi = std::min(hi, narcs);
  if (lo >= hi) return -1;
  const int outward = toward_end ? 1 : -1;
  const int past = toward_end ? 1 : 0;
  if (label_at(aiter, lo, narcs) == label &&
      label_at(aiter, lo + outward, narcs) != label)
    return lo + past;
  for (;;) {
    const int mid = (lo + hi) / 2;
    const int mid_label = label_at(aiter, mid, narcs);
    if (mid_label == label && label_at(aiter, mid + outward, narcs) != label)
      return mid + past;
    if (mid_label < label || (toward_end && mid_label == label))
      lo = mid + 1;
    else
      hi = mid;
    if (lo >= hi) return -1;
  }
}

}  // namespace

fst::StdArc arc_search::get_arc_at_position(
    fst::ArcIterator<fst::StdVectorFst>& aiter, int pos, int narcs) {
  if (pos < 0 || pos >= narcs)
    return fst::StdArc(-1, -1, fst::TropicalWeight::Zero(), 0);
  aiter.Seek(static_cast<size_t>(pos));
  return aiter.Value();
}

int arc_search::binary_search_begin(int label,
                                    fst::ArcIterator<fst::StdVectorFst>& aiter,
                                    int lo, int hi, int narcs) {
  return find_run_edge(label, aiter, lo, hi, narcs, false);
}

int arc_search::binary_search_end(int label,
                                  fst::ArcIterator<fst::StdVectorFst>& aiter,
                                  int lo, int hi, int narcs) {
  return find_run_edge(label, aiter, lo, hi, narcs, true);
}

}  // namespace wexanlu
