/*
 * Computes an upper bound on the labels that label pushing would create during minimisation, and
 * the limit that bound is compared against. reverse builds a target-grouped copy of the arcs by
 * counting sort. fewest_labels_to_final walks that copy backwards from the final states as a 0-1
 * breadth-first search to get s(q). label_push_cost then sums s(q) over the states and, for each
 * arc, its own label and its target's s. label_push_cost_limit scales with the number of states
 * and arcs.
 */
#include "label_push_cost.h"

#include <deque>
#include <limits>
#include <algorithm>
#include <vector>

#include <fst/properties.h>

namespace wexanlu {

namespace {

using fst::StdArc;
using StateId = StdArc::StateId;

// This marks states with no path to a final state; counted() maps it to 0, so it never enters the
// sum.
constexpr int64_t kUnreached = std::numeric_limits<int64_t>::max();

// Clamps at INT64_MAX instead of overflowing; both operands are never negative here, so only the
// upper side needs a test.
int64_t saturating_add(int64_t a, int64_t b) {
  return a > std::numeric_limits<int64_t>::max() - b
             ? std::numeric_limits<int64_t>::max()
             : a + b;
}

// The arcs reversed, grouped by target: for target r, the entries
// [begin[r], begin[r + 1]) of `source` and `labelled`.
struct reversed_arcs {
  std::vector<size_t> begin;
  std::vector<StateId> source;
  std::vector<char> labelled;
};

reversed_arcs reverse(const fst::StdVectorFst& fst) {
  const StateId n = fst.NumStates();
  reversed_arcs rev;
  // Counting sort: begin[r + 1] first counts the arcs into r, and the prefix sum turns the counts
  // into starts. For example, counts {0, 2, 1} for targets 0, 1, 2 give begin = {0, 0, 2, 3}.
  rev.begin.assign(static_cast<size_t>(n) + 1, 0);
  for (StateId q = 0; q < n; ++q)
    for (fst::ArcIterator<fst::StdVectorFst> a(fst, q); !a.Done(); a.Next())
      ++rev.begin[static_cast<size_t>(a.Value().nextstate) + 1];
  for (size_t r = 1; r < rev.begin.size(); ++r) rev.begin[r] += rev.begin[r - 1];
  rev.source.resize(rev.begin.back());
  rev.labelled.resize(rev.begin.back());
  // This is a per-target write cursor starting at begin[r]; after the second pass fill[r] equals
  // begin[r + 1].
  std::vector<size_t> fill(rev.begin.begin(), rev.begin.end() - 1);
  for (StateId q = 0; q < n; ++q) {
    for (fst::ArcIterator<fst::StdVectorFst> a(fst, q); !a.Done(); a.Next()) {
      const size_t at = fill[static_cast<size_t>(a.Value().nextstate)]++;
      rev.source[at] = q;
      rev.labelled[at] = a.Value().olabel != 0;
    }
  }
  return rev;
}

// s(q) of every state: a breadth-first walk backwards from the final
// states in which an unlabelled arc costs 0 and a labelled one 1.
std::vector<int64_t> fewest_labels_to_final(const fst::StdVectorFst& fst) {
  const StateId n = fst.NumStates();
  const reversed_arcs rev = reverse(fst);
  std::vector<int64_t> fewest(static_cast<size_t>(n), kUnreached);
  std::deque<StateId> queue;
  for (StateId q = 0; q < n; ++q) {
    // Every final state seeds the walk at 0; with no final state every entry stays kUnreached.
    if (fst.Final(q) != StdArc::Weight::Zero()) {
      fewest[static_cast<size_t>(q)] = 0;
      queue.push_back(q);
    }
  }
  while (!queue.empty()) {
    const StateId r = queue.front();
    queue.pop_front();
    const int64_t here = fewest[static_cast<size_t>(r)];
    for (size_t i = rev.begin[static_cast<size_t>(r)];
         i < rev.begin[static_cast<size_t>(r) + 1]; ++i) {
      const StateId q = rev.source[i];
      const int64_t via = here + (rev.labelled[i] ? 1 : 0);
      if (via >= fewest[static_cast<size_t>(q)]) continue;
      fewest[static_cast<size_t>(q)] = via;
      // A state reached over an unlabelled arc goes to the front, so the deque stays ordered by
      // distance. A state can be queued twice, but it is only updated when its value drops.
      if (rev.labelled[i])
        queue.push_back(q);
      else
        queue.push_front(q);
    }
  }
  return fewest;
}

}  // namespace

namespace foundation_internal {

int64_t label_push_cost(const fst::StdVectorFst& fst) {
  // An acceptor's minimisation pushes no labels, so the backward walk is skipped.
  if (fst.Properties(fst::kAcceptor, true)) return 0;
  const std::vector<int64_t> fewest = fewest_labels_to_final(fst);
  auto counted = [&fewest](StateId q) {
    const int64_t s = fewest[static_cast<size_t>(q)];
    return s == kUnreached ? 0 : s;
  };
  int64_t cost = 0;
  for (StateId q = 0; q < fst.NumStates(); ++q) {
    cost = saturating_add(cost, counted(q));
    for (fst::ArcIterator<fst::StdVectorFst> a(fst, q); !a.Done(); a.Next()) {
      cost = saturating_add(cost, a.Value().olabel != 0 ? 1 : 0);
      cost = saturating_add(cost, counted(a.Value().nextstate));
    }
  }
  return cost;
}

int64_t label_push_cost_limit(const fst::StdVectorFst& fst) {
  int64_t elements = fst.NumStates();
  for (fst::StateIterator<fst::StdVectorFst> q(fst); !q.Done(); q.Next())
    elements += static_cast<int64_t>(fst.NumArcs(q.Value()));
  // For example, 100,000 states and arcs give 3,200,000, below 1 << 25 (33,554,432), so the fixed
  // cap applies; above 1,048,576 elements the per-element term is larger.
  return std::max(MAX_LABEL_PUSH_COST, elements * LABEL_PUSH_COST_PER_ELEMENT);
}

}  // namespace foundation_internal

}  // namespace wexanlu
