// Optimisation of grammar transducers: each step's effect on the weighted
// relation (path tables), the structure the steps promise, and the errors.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fst/fstlib.h>
#include <gtest/gtest.h>

#include "fst_operations.h"
#include "error_of.h"
#include "fst_log_capture.h"
#include "fst_paths.h"
#include "symbol_codes.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using step_t = std::function<void(fst::StdVectorFst*)>;

// Two name returns that differ only in their value, so paths ending in them must stay apart, and a
// marker that gets its own disambiguation key.
const std::string kNx = "N:{} x = 1";
const std::string kNy = "N:{} x = 2";

// Only `minimize` is set; every other parameter keeps its default.
cmp_params_t with_minimize(bool minimize) {
  cmp_params_t params;
  params.minimize = minimize;
  return params;
}

// Each table row names its step as one of these wrappers, so a case can run one operation or a
// whole sequence on the transducer it builds.
const step_t kPause = [](fst::StdVectorFst* f) {
  fst_operations::eliminate_pause_arcs(f);
};
const step_t kAddDisambig = [](fst::StdVectorFst* f) {
  fst_operations::add_disambig_nlreturns(f);
};
// Adding and then removing the temporary symbols must give back the paths the transducer had
// before.
const step_t kAddRemoveDisambig = [](fst::StdVectorFst* f) {
  fst_operations::add_disambig_nlreturns(f);
  fst_operations::remove_disambig_nlreturns(f);
};
const step_t kOptimize = [](fst::StdVectorFst* f) {
  cmp_params_t params = with_minimize(true);
  fst_operations::optimize(f, params);
};
// The whole pipeline used before parsing and generation, with minimisation on.
const step_t kWhole = [](fst::StdVectorFst* f) {
  cmp_params_t params = with_minimize(true);
  fst_operations::optimize_for_parsing_generation(f, params);
};

// Builds the expected text by constructing the exception itself, so a comparison with what()
// includes whatever the exception class adds around the message.
template <class E>
std::string document(const std::string& msg) {
  return E(msg).what();
}

// ---------------------------------------------------------------------------
// Path sets before and after each step.

struct path_case_t {
  const char* name;
  // States, arcs with input text, output text and weight, and final states with their weights.
  test_fst_spec_t spec;
  step_t step;
  std::vector<fst_path_t> before;
  std::vector<fst_path_t> after;  // empty: the same as before
};

// list_fst_paths gives each accepted path as input text, output text and summed weight, so the
// tables check the weighted relation rather than the shape of the transducer.
TEST(FstOperations, EachStepKeepsOrChangesThePathsAsTabled) {
  // Worked weights: in the epsilon chain case, "a" costs 0.25 + 0.5 plus final weight 3 = 3.75,
  // and "a b" costs 0.25 + 0.5 + 0.25 + 0 = 1; in the shared suffix case, "a c" costs 3 + 0.5 =
  // 3.5 and "b c" costs 1 + 3 + 0.5 = 4.5; with the same input and output twice, 1 + 0 beats 3 +
  // 0.5.
  const std::vector<path_case_t> cases = {
      {"pause removal without pauses only sorts",
       {{{0, 2, "b", "C:b", 1}, {0, 1, "a", "C:a", 0.5f}}, {{1, 0}, {2, 0}}},
       kPause,
       {{"a", "C:a", 0.5f}, {"b", "C:b", 1}},
       {}},
      {"pause removal drops pause arcs, also a state's only arcs",
       {{{0, 1, "a", "C:a", 0},
         {1, 2, "<wp>", "<wp>", 0},
         {2, 3, "b", "C:b", 0},
         {1, 3, "c", "C:c", 1},
         {0, 4, "<wp>", "<wp>", 0},
         {4, 3, "<wp>", "<wp>", 2}},
        {{3, 0}}},
       kPause,
       {{"<wp> <wp>", "<wp> <wp>", 2},
        {"a <wp> b", "C:a <wp> C:b", 0},
        {"a c", "C:a C:c", 1}},
       {{"a c", "C:a C:c", 1}}},
      {"markers read their own temporary symbols",
       {{{0, 1, "a", "C:a", 0},
         {1, 2, "", kNx, 0.5f},
         {0, 3, "b", "C:b", 0},
         {3, 4, "", "G:factory:f", 0},
         {4, 2, "", "E:{} factory:f", 0},
         {0, 5, "", "P:", 0},
         {5, 7, "c", "C:c", 0},
         {7, 2, "", "Q:{x} ", 0},
         {2, 6, "", "H:", 0}},
        {{6, 0}}},
       kAddDisambig,
       {{"a", "C:a N:{} x = 1 H:", 0.5f},
        {"b", "C:b G:factory:f E:{} factory:f H:", 0},
        {"c", "P: C:c Q:{x}  H:", 0}},
       {{"P: c Q:{x} ", "P: C:c Q:{x}  H:", 0},
        {"a N:{} x = 1", "C:a N:{} x = 1 H:", 0.5f},
        {"b G:factory:f E:{} factory:f", "C:b G:factory:f E:{} factory:f H:", 0}}},
      {"removing the temporary symbols gives the paths back",
       {{{0, 1, "a", "C:a", 0},
         {1, 2, "", kNx, 0.5f},
         {0, 3, "b", "C:b", 1},
         {3, 2, "", "S:", 0}},
        {{2, 0}}},
       kAddRemoveDisambig,
       {{"a", "C:a N:{} x = 1", 0.5f}, {"b", "C:b S:", 1}},
       {}},
      {"epsilon chains are removed with their weights",
       {{{0, 1, "", "", 0.25f},
         {1, 2, "a", "C:a", 0.5f},
         {2, 3, "", "", 0.25f},
         {3, 4, "b", "C:b", 0}},
        {{2, 3}, {4, 0}}},
       kOptimize,
       {{"a", "C:a", 3.75f}, {"a b", "C:a C:b", 1}},
       {}},
      {"the same input and output twice keeps the lower weight",
       {{{0, 1, "a", "C:a", 1}, {0, 2, "a", "C:a", 3}}, {{1, 0}, {2, 0.5f}}},
       kOptimize,
       {{"a", "C:a", 1}},
       {}},
      {"a grammar like a ~2 | a b keeps both weights",
       {{{0, 1, "a", "C:a", 0}, {1, 2, "b", "C:b", 0}}, {{1, 2}, {2, 0}}},
       kWhole,
       {{"a", "C:a", 2}, {"a b", "C:a C:b", 0}},
       {}},
      {"different NL returns on the same input stay apart",
       {{{0, 1, "a", "C:a", 0},
         {1, 3, "", kNx, 0},
         {0, 2, "a", "C:a", 1},
         {2, 3, "", kNy, 0}},
        {{3, 0}}},
       kWhole,
       {{"a", "C:a N:{} x = 1", 0}, {"a", "C:a N:{} x = 2", 1}},
       {}},
      {"shared suffixes and pushed weights keep every path",
       {{{0, 1, "a", "C:a", 0},
         {0, 2, "b", "C:b", 1},
         {1, 3, "c", "C:c", 3},
         {2, 4, "c", "C:c", 3},
         {3, 5, "", kNx, 0},
         {4, 5, "", kNx, 0}},
        {{5, 0.5f}}},
       kWhole,
       {{"a c", "C:a C:c N:{} x = 1", 3.5f}, {"b c", "C:b C:c N:{} x = 1", 4.5f}},
       {}},
      {"pauses in a transducer file are dropped by the optimisation",
       {{{0, 1, "a", "C:a", 0}, {1, 2, "<wp>", "<wp>", 0}, {2, 3, "b", "C:b", 0},
         {1, 3, "b", "C:b", 2}},
        {{3, 0}}},
       kWhole,
       {{"a <wp> b", "C:a <wp> C:b", 0}, {"a b", "C:a C:b", 2}},
       {{"a b", "C:a C:b", 2}}},
  };
  // Each case builds its own transducer, so no step sees what an earlier case did.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = make_test_fst(c.spec);
    // Checks that the spec itself yields the paths tabled as before, so a wrong table is not taken
    // for a wrong step.
    EXPECT_EQ(list_fst_paths(*f), c.before);
    c.step(f.get());
    EXPECT_EQ(list_fst_paths(*f), c.after.empty() ? c.before : c.after);
    // Every step leaves arcs sorted by input label; the first case gives its arcs in the order b,
    // a to see this.
    EXPECT_TRUE(f->Properties(fst::kILabelSorted, true));
  }
}

// ---------------------------------------------------------------------------
// Structure promised by the steps.

TEST(FstOperations, OptimisedTransducerIsDeterministicMinimalAndPushed) {
  // a c | b c with weights on the second arcs: minimisation shares the
  // suffix, pushing moves the weights onto the arcs leaving the start.
  const test_fst_spec_t spec{{{0, 1, "a", "C:a", 0},
                              {0, 2, "b", "C:b", 0},
                              {1, 3, "c", "C:c", 3},
                              {2, 4, "c", "C:c", 3},
                              {0, 5, "a", "C:a", 4},
                              {5, 6, "d", "C:d", 0}},
                             {{3, 0}, {4, 0}, {6, 0}}};
  struct {
    bool minimize;
    int states;
  } const cases[] = {{false, 6}, {true, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minimize ? "minimize" : "no minimize");
    auto f = make_test_fst(spec);
    cmp_params_t params = with_minimize(c.minimize);
    fst_operations::optimize_for_parsing_generation(f.get(), params);
    // No state may have two arcs with the same input label.
    EXPECT_TRUE(f->Properties(fst::kIDeterministic, true));
    EXPECT_EQ(f->NumStates(), c.states);
    // The start's arcs carry the cheapest continuation: a (3, then d at +1),
    // b (3).
    for (fst::ArcIterator<fst::StdVectorFst> it(*f, f->Start()); !it.Done();
         it.Next())
      EXPECT_FLOAT_EQ(it.Value().weight.Value(), 3);
  }
}

// add_disambig_nlreturns_symbols gives each marker text found on the output side an input symbol
// of its own, numbered upward from 999999 in the order the markers appear; plain output symbols
// such as "C:a" get none.
TEST(FstOperations, DisambiguationKeysFollowTheOutputTableOrder) {
  auto f = make_test_fst({{{0, 1, "", kNx, 0},
                           {1, 2, "a", "C:a", 0},
                           {2, 3, "", "G:factory:f", 0},
                           {3, 4, "", "S:", 0},
                           {4, 5, "", "Q:{x} ", 0},
                           {5, 6, "", "P:", 0}},
                          {{6, 0}}});
  fst_operations::add_disambig_nlreturns_symbols(f.get());
  const fst::SymbolTable* in = f->InputSymbols();
  EXPECT_EQ(in->Find(kNx), 999999);
  EXPECT_EQ(in->Find("G:factory:f"), 1000000);
  EXPECT_EQ(in->Find("S:"), 1000001);
  EXPECT_EQ(in->Find("Q:{x} "), 1000002);
  EXPECT_EQ(in->Find("P:"), 1000003);
  EXPECT_EQ(in->Find("C:a"), fst::kNoSymbol);
  EXPECT_EQ(in->NumSymbols(), 8u);  // ε σ a + five markers
}

// After the whole optimisation no input key and no arc input label may lie at or above
// DISAMBIGUATION_SYMBOL_CODE_START, and the input table keeps its name.
TEST(FstOperations, OptimisationLeavesNoTemporarySymbolAndKeepsTheTableName) {
  auto f = make_test_fst({{{0, 1, "a", "C:a", 0},
                           {1, 2, "", kNx, 0},
                           {0, 3, "b", "C:b", 0},
                           {3, 2, "", "E:{} factory:f", 0}},
                          {{2, 0}},
                          "max_states 3"});
  cmp_params_t params = with_minimize(true);
  fst_operations::optimize_for_parsing_generation(f.get(), params);
  const fst::SymbolTable* in = f->InputSymbols();
  EXPECT_EQ(in->Name(), "max_states 3");
  for (size_t i = 0; i < in->NumSymbols(); ++i)
    EXPECT_LT(in->GetNthKey(i), DISAMBIGUATION_SYMBOL_CODE_START);
  for (fst::StateIterator<fst::StdVectorFst> s(*f); !s.Done(); s.Next())
    for (fst::ArcIterator<fst::StdVectorFst> a(*f, s.Value()); !a.Done(); a.Next())
      EXPECT_LT(a.Value().ilabel, DISAMBIGUATION_SYMBOL_CODE_START);
}

// Adding the version symbol puts the text "1.0.0" at FST_VERSION_SYMBOL_CODE; removing it must
// restore the table exactly as describe_symbol_table prints it, and removing an absent key must
// change nothing.
TEST(FstOperations, AddingAndRemovingOneInputSymbolRestoresTheTable) {
  auto f = make_test_fst({{{0, 1, "a", "C:a", 0}, {1, 2, "b", "C:b", 0}},
                          {{2, 0}},
                          "k v"});
  const std::string before = describe_symbol_table(f->InputSymbols());
  fst_operations::add_symbol_to_input_table(f.get(), FST_VERSION_SYMBOL,
                                            FST_VERSION_SYMBOL_CODE);
  EXPECT_EQ(f->InputSymbols()->Find(FST_VERSION_SYMBOL_CODE), "1.0.0");
  fst_operations::remove_symbol_from_input_table(f.get(), FST_VERSION_SYMBOL_CODE);
  EXPECT_EQ(describe_symbol_table(f->InputSymbols()), before);
  fst_operations::remove_symbol_from_input_table(f.get(), 4711);  // absent
  EXPECT_EQ(describe_symbol_table(f->InputSymbols()), before);
}

// A determinisable input whose deterministic form is exponentially larger,
// (a|b)* a (a|b)^9 with 2^10 states, must not be taken for a diverging one.
TEST(FstOperations, DeterminisationBlowUpWithinReasonIsAccepted) {
  // State 0 loops on a and b and also steps on a into a chain of n states reading a or b; the
  // deterministic form has to remember the last n + 1 letters, which gives 2^(n + 1) = 1024 states
  // for n = 9.
  const int n = 9;
  test_fst_spec_t spec;
  spec.arcs = {{0, 0, "a", "C:a", 0}, {0, 0, "b", "C:b", 0}, {0, 1, "a", "C:a", 0}};
  for (int i = 1; i <= n; ++i) {
    spec.arcs.push_back({i, i + 1, "a", "C:a", 0});
    spec.arcs.push_back({i, i + 1, "b", "C:b", 0});
  }
  spec.finals = {{n + 1, 0}};
  auto f = make_test_fst(spec);
  cmp_params_t params = with_minimize(true);
  fst_operations::optimize_for_parsing_generation(f.get(), params);
  EXPECT_EQ(f->NumStates(), 1 << (n + 1));
}

// ---------------------------------------------------------------------------
// Errors.

TEST(FstOperations, NonDeterminisableInputIsRefusedWithTheDeterminisationError) {
  // Every case must fail with this one message, whatever OpenFst found wrong.
  const std::string expected = document<fst_exception>(
      "Exception after trying to do Determinize in optimize");
  struct {
    const char* name;
    test_fst_spec_t spec;
    int states;  // after epsilon removal, where the failure leaves it
  } const cases[] = {
      // Two loops over "a" with different weights: the residual weight grows
      // with every "a" (no twins property).
      {"weighted loops, acceptor",
       {{{0, 1, "a", "C:a", 1}, {1, 1, "a", "C:a", 1}, {1, 3, "b", "C:b", 0},
         {0, 2, "a", "C:a", 2}, {2, 2, "a", "C:a", 2}, {2, 3, "c", "C:c", 0}},
        {{3, 0}}},
       4},
      {"weighted loops, transducer",
       {{{0, 1, "a", "C:a", 1}, {1, 1, "a", "C:a", 1}, {1, 3, "b", "C:x", 0},
         {0, 2, "a", "C:a", 2}, {2, 2, "a", "C:a", 2}, {2, 3, "c", "C:c", 0}},
        {{3, 0}}},
       4},
      // Functional, but the output owed grows with every "a".
      {"growing output delay",
       {{{0, 1, "a", "C:x", 0}, {1, 1, "a", "C:x", 0}, {1, 3, "b", "", 0},
         {0, 2, "a", "C:y", 0}, {2, 2, "a", "C:y", 0}, {2, 3, "c", "", 0}},
        {{3, 0}}},
       4},
      {"not functional",
       {{{0, 1, "a", "C:a", 0}, {0, 2, "a", "C:b", 0}}, {{1, 0}, {2, 0}}},
       3},
  };
  // Each case builds its own transducer; OpenFst's log is captured and printed only when the
  // message differs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = make_test_fst(c.spec);
    cmp_params_t params = with_minimize(true);
    fst_log_capture log;
    EXPECT_EQ(error_of<fst_exception>([&] {
                fst_operations::optimize_for_parsing_generation(f.get(), params);
              }),
              expected)
        << log.text();
    // The failure leaves the transducer as epsilon removal made it; for "not functional" that is
    // its three states 0, 1 and 2.
    EXPECT_EQ(f->NumStates(), c.states);
  }
}

// eliminate_pause_arcs refuses a pause input arc whose output is not the pause symbol; the tail of
// the message names the state of that arc and the text of its output.
TEST(FstOperations, PauseArcWithAnotherOutputIsRefused) {
  struct {
    const char* name;
    test_fst_spec_t spec;
    std::string tail;
  } const cases[] = {
      {"emits C:a",
       {{{0, 1, "a", "C:a", 0}, {1, 2, "b", "C:b", 0}, {2, 3, "c", "<wp>", 0},
         {3, 4, "<wp>", "<wp>", 0}, {3, 4, "<wp>", "C:a", 0}},
        {{4, 0}}},
       "State:3, isymbol is word pause, osymbol is:C:a"},
      {"output table without <wp>",
       {{{0, 1, "<wp>", "", 0}}, {{1, 0}}},
       "State:0, isymbol is word pause, osymbol is:\xCE\xB5"},
  };
  // The expected text is built by the same exception type, so only the message body is compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = make_test_fst(c.spec);
    EXPECT_EQ(error_of<output_symbol_not_wp>(
                  [&] { fst_operations::eliminate_pause_arcs(f.get()); }),
              document<output_symbol_not_wp>(
                  "Fst does not have a word pause output symbol although it "
                  "has a word pause input symbol. " +
                  c.tail));
  }
}

// A transducer whose OpenFst error property is already set makes the first
// test of each operation fire, with that step's message.
TEST(FstOperations, ErrorPropertyIsTestedAfterTheFirstStep) {
  // Each row gives a step and the message of the first error test it meets when the transducer
  // already carries kError.
  struct {
    const char* name;
    step_t step;
    const char* message;
  } const cases[] = {
      {"eliminate_pause_arcs", kPause,
       "Exception after trying to delete arcs in eliminte_pause_arcs"},
      {"add_disambig_nlreturns", kAddDisambig,
       "Exception after trying to do SetInputSymbols in add_siambig_nlreturn_symbols"},
      {"optimize", kOptimize, "Exception after trying to do RmEpsilon in optimize"},
      {"remove_disambig_nlreturns",
       [](fst::StdVectorFst* f) { fst_operations::remove_disambig_nlreturns(f); },
       "Exception after trying to do SetInputSymbols in "
       "remove_disambig_nlreturns_symbols"},
      {"add_symbol_to_input_table",
       [](fst::StdVectorFst* f) {
         // The key is only something for the call to add; the error test fires before it is used.
         fst_operations::add_symbol_to_input_table(f, "1.0.0", 999999999);
       },
       "Exception after trying to do SetInputSymbols in add_symbol_to_input_table"},
      {"remove_symbol_from_input_table",
       [](fst::StdVectorFst* f) {
         // The key is only something for the call to remove; the error test fires first.
         fst_operations::remove_symbol_from_input_table(f, 10);
       },
       "Exception after trying to do SetInputSymbols in "
       "remove_symbol_from_input_table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A one-arc transducer with both symbol tables, so only the error property can make the step
    // fail.
    auto f = make_test_fst({{{0, 1, "a", "C:a", 0}}, {{1, 0}}});
    // kError is set in the stored properties, as a failed earlier OpenFst operation would leave
    // it.
    f->SetProperties(fst::kError, fst::kError);
    EXPECT_EQ(error_of<fst_exception>([&] { c.step(f.get()); }),
              document<fst_exception>(c.message));
  }
}

// Each operation must raise its own exception type for a missing table instead of reading through
// a null pointer.
TEST(FstOperations, MissingSymbolTablesAreReportedNotDereferenced) {
  const std::vector<std::pair<const char*, step_t>> steps = {
      {"optimize_for_parsing_generation", kWhole},
      {"eliminate_pause_arcs", kPause},
      {"add_disambig_nlreturns", kAddDisambig},
      {"remove_disambig_nlreturns",
       [](fst::StdVectorFst* f) { fst_operations::remove_disambig_nlreturns(f); }},
      {"add_symbol_to_input_table",
       [](fst::StdVectorFst* f) {
         fst_operations::add_symbol_to_input_table(f, "1.0.0", 999999999);
       }},
      {"remove_symbol_from_input_table",
       [](fst::StdVectorFst* f) {
         fst_operations::remove_symbol_from_input_table(f, 10);
       }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.first);
    auto no_input = make_test_fst({{{0, 1, "a", "C:a", 0}}, {{1, 0}}});
    no_input->SetInputSymbols(nullptr);
    EXPECT_NE(error_of<no_input_symbols_in_fst>([&] { s.second(no_input.get()); }),
              "");
  }
  // This relies on the order of `steps`: only the first three entries are run without an output
  // table.
  for (size_t i = 0; i < 3; ++i) {  // the steps that read the output table
    SCOPED_TRACE(steps[i].first);
    auto no_output = make_test_fst({{{0, 1, "a", "C:a", 0}}, {{1, 0}}});
    no_output->SetOutputSymbols(nullptr);
    EXPECT_NE(
        error_of<no_output_symbols_in_fst>([&] { steps[i].second(no_output.get()); }),
        "");
  }
  // A null transducer is refused with value_error before anything is read.
  EXPECT_NE(error_of<value_error>([] { kWhole(nullptr); }), "");
}

}  // namespace
