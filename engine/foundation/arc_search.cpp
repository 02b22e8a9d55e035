#include "arc_search.h"

#include <algorithm>

namespace {

// The input label at index i, -1 outside the array.
int label_at(fst::ArcIterator<fst::StdVectorFst>& aiter, int i, int narcs) {
  if (i < 0 || i >= narcs) return -1;
  aiter.Seek(static_cast<size_t>(i));
  return aiter.Value().ilabel;
}

}  // namespace

fst::StdArc arc_search::get_arc_at_position(
    fst::ArcIterator<fst::StdVectorFst>& aiter, int pos, int narcs) {
  if (pos < 0 || pos >= narcs)
    return fst::StdArc(-1, -1, fst::TropicalWeight::Zero(), 0);
  aiter.Seek(static_cast<size_t>(pos));
  return aiter.Value();
}

// Both searches bisect [lo, hi).  The range is first cut to the array:
// outside it every label reads -1, which no search matches, so the cut
// changes no answer, while it keeps mid inside [lo, hi) and the loop from
// stalling on ranges given back to front or below 0.

int arc_search::binary_search_begin(int label,
                                    fst::ArcIterator<fst::StdVectorFst>& aiter,
                                    int lo, int hi, int narcs) {
  lo = std::max(lo, 0);
  hi = std::min(hi, narcs);
  if (lo >= hi) return -1;
  if (label_at(aiter, lo, narcs) == label &&
      label_at(aiter, lo - 1, narcs) != label)
    return lo;
  for (;;) {
    const int mid = (lo + hi) / 2;
    const int mid_label = label_at(aiter, mid, narcs);
    if (mid_label == label && label_at(aiter, mid - 1, narcs) != label)
      return mid;
    if (mid_label < label)
      lo = mid + 1;
    else
      hi = mid;
    if (lo >= hi) return -1;
  }
}

int arc_search::binary_search_end(int label,
                                  fst::ArcIterator<fst::StdVectorFst>& aiter,
                                  int lo, int hi, int narcs) {
  lo = std::max(lo, 0);
  hi = std::min(hi, narcs);
  if (lo >= hi) return -1;
  if (label_at(aiter, lo, narcs) == label &&
      label_at(aiter, lo + 1, narcs) != label)
    return lo + 1;
  for (;;) {
    const int mid = (lo + hi) / 2;
    const int mid_label = label_at(aiter, mid, narcs);
    if (mid_label == label && label_at(aiter, mid + 1, narcs) != label)
      return mid + 1;
    if (mid_label > label)
      hi = mid;
    else
      lo = mid + 1;
    if (lo >= hi) return -1;
  }
}
