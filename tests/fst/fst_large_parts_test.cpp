// Taking a part of a transducer apart keeps its weighted relation, and a
// region that is not a part (a final state or a second exit inside, a final
// entry entered again) is left alone.  Oracle: OpenFst's Equivalent on the
// optimised transducers with and without the parts taken apart first.
#include <memory>
#include <string>
#include <vector>

#include <fst/encode.h>
#include <fst/equivalent.h>
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "fst_large_parts.h"
#include "fst_operations.h"
#include "fst_paths.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

// 0 -ε-> 1, eight alternatives 1 -x-> 10+i -ε-> 2 (x = a..h, weight i/4),
// then 2 -z-> 3, final.  State 2 joins eight arcs; 1 dominates it.
test_fst_spec_t eight_alternatives() {
  test_fst_spec_t spec;
  spec.arcs.push_back({0, 1, "", "", 0});
  for (int i = 0; i < 8; ++i) {
    const std::string x(1, static_cast<char>('a' + i));
    spec.arcs.push_back({1, 10 + i, x, "C:" + x, 0.25f * i});
    spec.arcs.push_back({10 + i, 2, "", "", 0});
  }
  spec.arcs.push_back({2, 3, "z", "C:z", 0});
  spec.finals = {{3, 0}};
  return spec;
}

// Both optimised, their (input, output) pairs encoded as single labels by
// one mapper: OpenFst's Equivalent on the deterministic acceptors.
bool same_relation(fst::StdVectorFst a, fst::StdVectorFst b) {
  cmp_params_t params;
  params.minimize = true;
  fst_operations::optimize(&a, params);
  fst_operations::optimize(&b, params);
  fst::EncodeMapper<fst::StdArc> encoder(fst::kEncodeLabels, fst::ENCODE);
  fst::Encode(&a, &encoder);
  fst::Encode(&b, &encoder);
  bool error = false;
  const bool same = fst::Equivalent(a, b, fst_operations::delta, &error);
  return same && !error;
}

TEST(FstLargeParts, PartsKeepTheRelationAndRegionsThatAreNoPartStay) {
  struct {
    const char* name;
    std::vector<test_arc_t> more_arcs;
    std::vector<std::pair<int, float>> more_finals;
    std::size_t parts;
  } const cases[] = {
      {"eight alternatives", {}, {}, 1},
      {"the empty path through the part", {{1, 2, "", "", 1.5f}}, {}, 1},
      {"an alternative ends where another goes on",
       {{10, 20, "y", "C:y", 0.5f}, {20, 2, "", "", 0}}, {}, 1},
      {"an arc from outside into the middle moves the entry back",
       {{0, 11, "q", "C:q", 0}}, {}, 1},
      {"a final state inside", {}, {{12, 0.5f}}, 0},
      {"a second exit", {{13, 3, "y", "C:y", 0}}, {}, 0},
      {"a final entry entered again from inside",
       {{14, 1, "y", "C:y", 0}}, {{1, 0}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_fst_spec_t spec = eight_alternatives();
    spec.arcs.insert(spec.arcs.end(), c.more_arcs.begin(), c.more_arcs.end());
    spec.finals.insert(spec.finals.end(), c.more_finals.begin(), c.more_finals.end());
    const std::unique_ptr<fst::StdVectorFst> given = make_test_fst(spec);
    fst::StdVectorFst taken_apart(*given);
    EXPECT_EQ(foundation_internal::optimize_large_parts(&taken_apart, 1, true),
              c.parts);
    EXPECT_TRUE(same_relation(taken_apart, *given));
  }
}

// By default a part is taken apart only when epsilons join it to something
// wide; alone between two words it is left to the whole optimisation.
TEST(FstLargeParts, OnlyPartsJoinedToSomethingWideAreTakenApartByDefault) {
  struct {
    const char* name;
    std::vector<test_arc_t> more_arcs;
    std::size_t parts;
  } const cases[] = {
      {"alone between two words", {}, 0},
      // The exit goes back to the entry: whatever follows the exit by
      // epsilons now holds the eight alternatives.
      {"repeated", {{2, 1, "", "", 0}}, 1},
      // The exit leads by epsilons to a state with sixteen arcs, which join
      // again in the final state: both alternations are taken apart.
      {"followed by sixteen alternatives",
       [] {
         std::vector<test_arc_t> arcs{{2, 50, "", "", 0}};
         for (int i = 0; i < 16; ++i) {
           const std::string x(1, static_cast<char>('a' + i));
           arcs.push_back({50, 3, x, "C:" + x, 0});
         }
         return arcs;
       }(),
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_fst_spec_t spec = eight_alternatives();
    spec.arcs.insert(spec.arcs.end(), c.more_arcs.begin(), c.more_arcs.end());
    const std::unique_ptr<fst::StdVectorFst> given = make_test_fst(spec);
    fst::StdVectorFst taken_apart(*given);
    EXPECT_EQ(foundation_internal::optimize_large_parts(&taken_apart, 1),
              c.parts);
    EXPECT_TRUE(same_relation(taken_apart, *given));
  }
}

// A part whose determinisation outgrows the budget is refused, as the whole
// would be: (a|b)* a (a|b)^14 needs 2^15 subsets of some seven states.
TEST(FstLargeParts, APartWhoseDeterminisationOutgrowsTheBudgetIsRefused) {
  const int n = 14;
  test_fst_spec_t spec = eight_alternatives();
  spec.arcs.push_back({1, 40, "a", "C:a", 0});
  spec.arcs.push_back({40, 40, "a", "C:a", 0});
  spec.arcs.push_back({40, 40, "b", "C:b", 0});
  spec.arcs.push_back({40, 41, "a", "C:a", 0});
  for (int i = 0; i < n; ++i) {
    spec.arcs.push_back({41 + i, 42 + i, "a", "C:a", 0});
    spec.arcs.push_back({41 + i, 42 + i, "b", "C:b", 0});
  }
  spec.arcs.push_back({41 + n, 2, "", "", 0});
  const std::unique_ptr<fst::StdVectorFst> f = make_test_fst(spec);
  EXPECT_THROW(foundation_internal::optimize_large_parts(f.get(), 1, true),
               fst_exception);
}

}  // namespace
