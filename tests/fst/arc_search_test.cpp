// Binary search over the sorted arcs of one state.
#include <vector>

#include <fst/fstlib.h>
#include <gtest/gtest.h>

#include "arc_search.h"

using namespace wexanlu;

namespace {

// A transducer whose state 0 has arcs reading `labels` in that order (each
// arc's output label is its index, to tell equal input labels apart).
fst::StdVectorFst state_with_labels(const std::vector<int>& labels) {
  // State 0 is the start and holds every arc, and state 1 is the target of each and is not final,
  // so the iterator over state 0 sees `labels` in the given order; every case passes them
  // ascending.
  fst::StdVectorFst f;
  f.AddState();
  f.AddState();
  f.SetStart(0);
  for (size_t i = 0; i < labels.size(); ++i)
    f.AddArc(0, fst::StdArc(labels[i], static_cast<int>(i), 0.5f, 1));
  return f;
}

// One row of the table: search the positions from lo up to but not including hi for `label`; begin
// is the first position of its run, end is one past the last, and -1 means none.
struct search_case_t {
  const char* name;
  std::vector<int> labels;
  int label;
  int lo;
  int hi;
  int begin;  // binary_search_begin(label, lo, hi)
  int end;    // binary_search_end(label, lo, hi)
};

TEST(ArcSearch, FindsTheRunOfArcsReadingALabel) {
  // Label 3 runs over positions 1 to 3 here, so begin is 1 and end is 4; in {5, 5, 5} from lo 1,
  // begin is -1 because position 0, outside the range, already reads 5.
  const std::vector<int> l = {1, 3, 3, 3, 7};
  const search_case_t cases[] = {
      {"run in the middle", l, 3, 0, 5, 1, 4},
      {"end from the run's start", l, 3, 1, 5, 1, 4},
      {"last arc", l, 7, 0, 5, 4, 5},
      {"last arc from its index", l, 7, 4, 5, 4, 5},
      {"first arc", l, 1, 0, 5, 0, 1},
      {"label between arcs", l, 2, 0, 5, -1, -1},
      {"label above every arc", l, 9, 0, 5, -1, -1},
      {"label below every arc", l, 0, 0, 5, -1, -1},
      {"empty range", l, 3, 2, 2, -1, -1},
      {"no arcs", {}, 3, 0, 0, -1, -1},
      {"begin inside a run is not a beginning", {5, 5, 5}, 5, 1, 3, -1, 3},
      {"single arc", {4}, 4, 0, 1, 0, 1},
      {"whole array one run", {2, 2, 2, 2}, 2, 0, 4, 0, 4},
      {"range given back to front", l, 3, 4, 1, -1, -1},
      {"range reaching outside the array", l, 7, -3, 9, 4, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fst::StdVectorFst f = state_with_labels(c.labels);
    const int narcs = static_cast<int>(c.labels.size());
    fst::ArcIterator<fst::StdVectorFst> aiter(f, 0);
    EXPECT_EQ(arc_search::binary_search_begin(c.label, aiter, c.lo, c.hi, narcs),
              c.begin);
    EXPECT_EQ(arc_search::binary_search_end(c.label, aiter, c.lo, c.hi, narcs),
              c.end);
  }
}

// Outside positions 0 to narcs - 1 the result is an arc with labels -1, weight Zero and next state
// 0, and the iterator keeps the position of its last real read.
TEST(ArcSearch, ReadsArcsByPositionAndAVirtualArcOutside) {
  fst::StdVectorFst f = state_with_labels({1, 3, 3, 7});
  fst::ArcIterator<fst::StdVectorFst> aiter(f, 0);
  const fst::StdArc arc = arc_search::get_arc_at_position(aiter, 2, 4);
  EXPECT_EQ(arc.ilabel, 3);
  EXPECT_EQ(arc.olabel, 2);
  EXPECT_EQ(arc.weight, fst::TropicalWeight(0.5f));
  EXPECT_EQ(arc.nextstate, 1);
  EXPECT_EQ(aiter.Position(), 2u);

  for (int pos : {-1, 4}) {
    SCOPED_TRACE(pos);
    const fst::StdArc none = arc_search::get_arc_at_position(aiter, pos, 4);
    EXPECT_EQ(none.ilabel, -1);
    EXPECT_EQ(none.olabel, -1);
    EXPECT_EQ(none.weight, fst::TropicalWeight::Zero());
    EXPECT_EQ(none.nextstate, 0);
    EXPECT_EQ(aiter.Position(), 2u);  // not moved
  }
}

}  // namespace
