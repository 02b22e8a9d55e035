// The bound on what minimising a transducer pushes: exact values on small
// shapes, the bound against OpenFst's own common-prefix distances, and the
// refusal of a minimisation above MAX_LABEL_PUSH_COST.
#include <random>
#include <string>
#include <vector>

#include <fst/fstlib.h>
#include <gtest/gtest.h>

#include "error_of.h"
#include "fst_operations.h"
#include "fst_paths.h"
#include "label_push_cost.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

struct cost_case {
  const char* name;
  test_fst_spec_t spec;
  int64_t cost;
};

// s(q) is the fewest output labels from q to a final state; the cost is the
// sum of s over the states plus, per arc, 1 when it has an output label and
// s of its target.
std::vector<cost_case> shapes() {
  return {
      {"an acceptor pushes nothing",
       {{{0, 1, "a", "C:a", 0}, {1, 2, "b", "C:b", 0}}, {{2, 0}}},
       0},
      // s = 3 2 1 0: states 6, arcs 3 labels + 2 + 1 + 0.
      {"a chain",
       {{{0, 1, "a", "C:x", 0}, {1, 2, "b", "C:b", 0}, {2, 3, "c", "C:c", 0}},
        {{3, 0}}},
       12},
      // s = 1 1 0: states 2, arcs (0 + 1) + (1 + 0).
      {"epsilon outputs count nothing",
       {{{0, 1, "a", "", 0}, {1, 2, "b", "C:b", 0}}, {{2, 0}}},
       4},
      // s = 1 0 1 0: the final state 1 cuts state 0 short.
      {"the shortest way out bounds a state",
       {{{0, 1, "a", "C:x", 0}, {1, 2, "b", "C:b", 0}, {2, 3, "c", "C:c", 0}},
        {{1, 0}, {3, 0}}},
       6},
      // s = 1 0 and nothing for the dead state 2.
      {"a state that reaches no final state counts nothing",
       {{{0, 1, "a", "C:x", 0}, {0, 2, "b", "C:b", 0}}, {{1, 0}}},
       3},
      // s = 1 0: the loop's arc keeps its label plus s(0).
      {"a loop",
       {{{0, 0, "a", "C:x", 0}, {0, 1, "b", "C:b", 0}}, {{1, 0}}},
       4},
  };
}

// Σ |d(q)|, where d(q) is the longest common prefix of the outputs of q's
// paths to a final state, as OpenFst computes it for label pushing.
int64_t pushed_prefix_labels(const fst::StdVectorFst& f) {
  using gallic = fst::GallicArc<fst::StdArc, fst::GALLIC_LEFT>;
  fst::VectorFst<gallic> g;
  fst::ArcMap(f, &g, fst::ToGallicMapper<fst::StdArc, fst::GALLIC_LEFT>());
  std::vector<gallic::Weight> distance;
  fst::ShortestDistance(g, &distance, /*reverse=*/true, fst_operations::delta);
  int64_t labels = 0;
  for (const gallic::Weight& d : distance)
    if (d.Member() && d != gallic::Weight::Zero()) labels += d.Value1().Size();
  return labels;
}

TEST(LabelPushCost, ExactOnSmallShapes) {
  for (const cost_case& c : shapes()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(foundation_internal::label_push_cost(*make_test_fst(c.spec)),
              c.cost);
  }
}

// The common prefixes that OpenFst's pushing holds never exceed the bound,
// on the shapes above and on random transducers with loops, dead ends and
// unlabelled arcs.
TEST(LabelPushCost, BoundsOpenFstsPushedPrefixes) {
  std::vector<test_fst_spec_t> specs;
  for (const cost_case& c : shapes()) specs.push_back(c.spec);
  std::mt19937 random(16);
  const std::vector<std::string> outputs = {"", "C:a", "C:b", "N:{} v = 1"};
  for (int i = 0; i < 200; ++i) {
    const int states = 2 + static_cast<int>(random() % 7);
    test_fst_spec_t spec;
    const int arcs = static_cast<int>(random() % (3 * states));
    for (int a = 0; a < arcs; ++a) {
      spec.arcs.push_back({static_cast<int>(random() % states),
                           static_cast<int>(random() % states),
                           random() % 2 ? "a" : "b",
                           outputs[random() % outputs.size()], 0});
    }
    spec.arcs.push_back({0, states - 1, "c", "C:c", 0});
    spec.finals = {{states - 1, 0}};
    specs.push_back(spec);
  }
  int with_prefixes = 0;
  for (size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE("transducer " + std::to_string(i));
    const auto f = make_test_fst(specs[i]);
    if (f->Properties(fst::kAcceptor, true)) continue;
    const int64_t pushed = pushed_prefix_labels(*f);
    EXPECT_GE(foundation_internal::label_push_cost(*f), pushed);
    if (pushed > 0) ++with_prefixes;
  }
  EXPECT_GT(with_prefixes, 50);  // the comparison is not an empty one
}

// A chain of `labels` output labels after an NL return: a transducer, so
// minimising it pushes about labels * labels / 2 labels.
test_fst_spec_t chain_after_nl_return(int labels) {
  test_fst_spec_t spec;
  spec.arcs.push_back({0, 1, "", "N:{} v = 1", 0});
  for (int i = 1; i <= labels; ++i) spec.arcs.push_back({i, i + 1, "a", "C:a", 0});
  spec.finals = {{labels + 1, 0}};
  return spec;
}

TEST(LabelPushCost, MinimisationAboveTheLimitIsRefusedBeforeItRuns) {
  // 6,001 labels n: s runs from n down to 0, so the bound is n (n + 1) / 2
  // over the states plus n labels and n (n - 1) / 2 over the arcs: n * n + n.
  auto f = make_test_fst(chain_after_nl_return(6000));
  const int64_t n = 6001;
  cmp_params_t params;
  params.minimize = true;
  EXPECT_EQ(error_of<fst_exception>([&] {
              fst_operations::optimize_for_parsing_generation(f.get(), params);
            }),
            fst_exception(
                "Exception after trying to do Minimize in optimize: "
                "minimising would move up to " + std::to_string(n * n + n) +
                " output labels, more than the limit of 33554432 (the "
                "grammar has too long stretches of output without a choice)")
                .what());

  // Without minimisation the same transducer is optimised.
  auto unminimised = make_test_fst(chain_after_nl_return(6000));
  params.minimize = false;
  fst_operations::optimize_for_parsing_generation(unminimised.get(), params);
  EXPECT_EQ(unminimised->NumStates(), 6002);

  // A short stretch is minimised as before.
  auto short_chain = make_test_fst(chain_after_nl_return(300));
  params.minimize = true;
  fst_operations::optimize_for_parsing_generation(short_chain.get(), params);
  EXPECT_EQ(list_fst_paths(*short_chain).size(), 1u);
}


// Many short stretches cost in proportion to the grammar, however many
// there are: the limit grows with the transducer, so only a cost that grows
// faster than it (one long stretch) is refused.
TEST(LabelPushCost, TheLimitGrowsWithTheGrammar) {
  // 100,000 phrases of 20 labels, each after an NL return of its own.
  fst::StdVectorFst phrases;
  const auto start = phrases.AddState();
  phrases.SetStart(start);
  for (int p = 0; p < 100000; ++p) {
    auto q = phrases.AddState();
    phrases.AddArc(start, fst::StdArc(1, 2, 0, q));
    for (int i = 0; i < 20; ++i) {
      const auto next = phrases.AddState();
      phrases.AddArc(q, fst::StdArc(3, 3, 0, next));
      q = next;
    }
    phrases.SetFinal(q, 0);
  }
  EXPECT_GT(foundation_internal::label_push_cost(phrases), MAX_LABEL_PUSH_COST);
  EXPECT_LE(foundation_internal::label_push_cost(phrases),
            foundation_internal::label_push_cost_limit(phrases));

  // One stretch of 6,000 labels stays above its limit.
  auto chain = make_test_fst(chain_after_nl_return(6000));
  EXPECT_GT(foundation_internal::label_push_cost(*chain),
            foundation_internal::label_push_cost_limit(*chain));
  EXPECT_EQ(foundation_internal::label_push_cost_limit(*chain),
            MAX_LABEL_PUSH_COST);
}

}  // namespace
