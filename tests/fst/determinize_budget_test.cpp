// The determinisation budget bounds the work of the part of a transducer
// whose subsets hold its states again, the same whatever else the
// transducer holds: (a|b)* a (a|b)^n is accepted or refused for the same n
// alone and beside 20,000 words (which a budget in proportion to the size
// would let through), and a state of many arcs held again by a few dozen
// subsets (a short part with choices before a large alternation) is within
// it.
#include <string>

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "error_of.h"
#include "fst_operations.h"
#include "generated_words.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using fst::StdArc;
using fst::StdVectorFst;
using StateId = StdArc::StateId;

constexpr int kA = 'a' + 10, kB = 'b' + 10;

void add_arc(StdVectorFst* f, StateId from, int label, StateId to) {
  f->AddArc(from, StdArc(label, label, StdArc::Weight::One(), to));
}

// Appends the chain of `word` from `from` to a final state of its own.
void add_word(StdVectorFst* f, StateId from, const std::string& word) {
  for (char c : word) {
    const StateId next = f->AddState();
    add_arc(f, from, c + 10, next);
    from = next;
  }
  f->SetFinal(from, StdArc::Weight::One());
}

// The acceptor of (a|b)* a (a|b)^n, and beside it, from the start, `words`
// generated words, as epsilon removal leaves "TopRule = (*(a | b) a (a | b)
// ...) | w0 | w1 | ...": the start reads the first letter of each, and the
// loop of the repetition has a state of its own.  With `wide_end`, the
// words follow the last (a|b) instead, so the state there has an arc for
// each of them.
StdVectorFst blow_up(int n, int words, bool wide_end = false) {
  StdVectorFst f;
  const StateId start = f.AddState(), loop = f.AddState();
  f.SetStart(start);
  StateId tail = f.AddState();
  for (StateId from : {start, loop}) {
    add_arc(&f, from, kA, loop);
    add_arc(&f, from, kB, loop);
    add_arc(&f, from, kA, tail);
  }
  for (int i = 0; i < n; ++i) {
    const StateId next = f.AddState();
    add_arc(&f, tail, kA, next);
    add_arc(&f, tail, kB, next);
    tail = next;
  }
  f.SetFinal(tail, StdArc::Weight::One());
  for (int i = 0; i < words; ++i) add_word(&f, wide_end ? tail : start, generated_word(i));
  return f;
}

TEST(DeterminizeBudget, RepeatedStatesAreChargedWhateverTheSizeOfTheRest) {
  const std::string refused =
      fst_exception("Exception after trying to do Determinize in optimize").what();
  struct {
    const char* name;
    int n;
    int words;
    bool wide_end;
    bool accepted;
  } const cases[] = {
      {"2^10 subsets alone", 9, 0, false, true},
      {"2^10 subsets beside 20,000 words", 9, 20000, false, true},
      {"2^14 subsets alone", 13, 0, false, false},
      {"2^14 subsets beside 20,000 words", 13, 20000, false, false},
      {"2^7 subsets before 20,000 words", 6, 20000, true, true},
      {"2^14 subsets before 20,000 words", 13, 20000, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StdVectorFst input = blow_up(c.n, c.words, c.wide_end);
    StdVectorFst output;
    const std::string error = error_of(
        [&] { foundation_internal::determinize_within_budget(input, &output); });
    if (!c.accepted) {
      EXPECT_EQ(error, refused);
      EXPECT_EQ(output.NumStates(), 0);  // left untouched
      continue;
    }
    EXPECT_EQ(error, "");
    EXPECT_TRUE(output.Properties(fst::kIDeterministic, true));
    EXPECT_GE(output.NumStates(), StateId{1} << (c.n + 1));
  }
}

}  // namespace
