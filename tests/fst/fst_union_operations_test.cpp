// Union of grammars: name returns on every accepted path, merged symbol
// codes, inputs left alone, and every error path freeing what it made (the
// sanitizer build reports a leak or a double free).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fst/fstlib.h>
#include <gtest/gtest.h>

#include "error_of.h"
#include "fst_log_capture.h"
#include "fst_paths.h"
#include "fst_union_operations.h"
#include "symbol_codes.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

// The output text that attach_names_to_fsts adds at the end of every path of the member called
// `name`.
std::string name_return(const std::string& name) {
  return "N:{} union_original_fst_name = '" + name + "'";
}

// A grammar equivalent to `a ~2 | a b`: it ends in a state of final weight 2
// or in one of final weight 0.
test_fst_spec_t weighted_final_grammar() {
  // The third field names the input table, and the member's parameters are read from it; the union
  // must drop it.
  return {{{0, 1, "a", "C:a", 0}, {1, 2, "b", "C:b", 0}}, {{1, 2}, {2, 0}}, "p 1"};
}

test_fst_spec_t nl_return_grammar() {
  return {{{0, 1, "c", "C:c", 0.5f}, {1, 2, "", "N:{} y = 1", 0}}, {{2, 0}}, "p 2"};
}

// Tags each member with its name first, then unions them; the caller owns the result through the
// unique_ptr.
std::unique_ptr<fst::StdVectorFst> unite(std::vector<std::string> names,
                                         std::vector<fst::StdVectorFst*> fsts,
                                         bool minimize_union = true) {
  cmp_params_t params;
  params.minimize_union = minimize_union;
  fst_union_operations::attach_names_to_fsts(names, fsts, params);
  return std::unique_ptr<fst::StdVectorFst>(
      fst_union_operations::fst_union(params, names, fsts));
}

// ---------------------------------------------------------------------------

TEST(FstUnion, EveryAcceptedPathNamesItsMemberAndKeepsItsWeight) {
  // Both settings of minimize_union must give the same weighted paths.
  for (bool minimize : {false, true}) {
    SCOPED_TRACE(minimize ? "minimize_union" : "no minimize_union");
    auto g1 = make_test_fst(weighted_final_grammar());
    auto g2 = make_test_fst(nl_return_grammar());
    auto u = unite({"handle:g1", "handle:g2"}, {g1.get(), g2.get()}, minimize);
    const std::string n1 = name_return("handle:g1");
    const std::string n2 = name_return("handle:g2");
    // Weights survive tagging and union: "a" still costs its final weight 2, and "c" its arc
    // weight 0.5.
    EXPECT_EQ(list_fst_paths(*u),
              (std::vector<fst_path_t>{{"a", "C:a " + n1, 2},
                                       {"a b", "C:a C:b " + n1, 0},
                                       {"c", "C:c N:{} y = 1 " + n2, 0.5f}}));
    EXPECT_TRUE(u->Properties(fst::kILabelSorted, true));
    EXPECT_EQ(u->InputSymbols()->Name(), "");  // members' parameters dropped
    EXPECT_EQ(u->OutputSymbols()->Name(), "");
    // No disambiguation key may survive in the union's input table.
    for (size_t i = 0; i < u->InputSymbols()->NumSymbols(); ++i)
      EXPECT_LT(u->InputSymbols()->GetNthKey(i), DISAMBIGUATION_SYMBOL_CODE_START);
  }
}

// Both members accept "a", with weights 1 and 3; their name returns make the outputs differ, so
// neither path is merged into the other.
TEST(FstUnion, GrammarsAcceptingTheSameSentenceKeepTheirOwnNames) {
  auto g1 = make_test_fst({{{0, 1, "a", "C:a", 1}}, {{1, 0}}});
  auto g2 = make_test_fst({{{0, 1, "a", "C:a", 0}}, {{1, 3}}});
  auto u = unite({"handle:x", "handle:x2"}, {g1.get(), g2.get()});
  EXPECT_EQ(list_fst_paths(*u),
            (std::vector<fst_path_t>{{"a", "C:a " + name_return("handle:x"), 1},
                                     {"a", "C:a " + name_return("handle:x2"), 3}}));
}

// The tagging arc carries the old final weight into one new final state.
TEST(FstUnion, TaggingLeadsEveryFinalStateIntoOneNewFinalState) {
  // The tag is added to the output table by hand, as attach_names_to_fsts would do for a name
  // return.
  const std::string tag = "N:{} t";
  struct {
    const char* name;
    test_fst_spec_t spec;
    std::vector<fst_path_t> after;
  } const cases[] = {
      {"final weight 0", {{{0, 1, "a", "C:a", 1}}, {{1, 0}}}, {{"a", "C:a " + tag, 1}}},
      {"final weights 2 and 0 (a ~2 | a b)",
       weighted_final_grammar(),
       {{"a", "C:a " + tag, 2}, {"a b", "C:a C:b " + tag, 0}}},
      {"final weight 0.5 and a final start",
       {{{0, 1, "a", "C:a", 0}}, {{0, 1.5f}, {1, 0.5f}}},
       {{"", tag, 1.5f}, {"a", "C:a " + tag, 0.5f}}},
      {"no final state", {{{0, 1, "a", "C:a", 0}}, {}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = make_test_fst(c.spec);
    std::unique_ptr<fst::SymbolTable> out(f->OutputSymbols()->Copy());
    const int label = 2500;
    out->AddSymbol(tag, label);
    f->SetOutputSymbols(out.get());
    const int states = f->NumStates();
    // One state is added; each old final state gets an arc with the tag that carries its final
    // weight into that state; for the final start of weight 1.5, the path with empty input costs
    // 1.5.
    fst_union_operations::attach_edge_with_osymbol_to_end_of_fst(f.get(), label);
    EXPECT_EQ(f->NumStates(), states + 1);
    EXPECT_EQ(list_fst_paths(*f), c.after);
    // Even with no old final state the new state is final, so exactly one final state is expected
    // in every case.
    int finals = 0;
    for (int s = 0; s < f->NumStates(); ++s)
      if (f->Final(s) != fst::TropicalWeight::Zero()) {
        ++finals;
        // The only final state is the new one, numbered after all old states, and its final weight
        // is One.
        EXPECT_EQ(s, states);
        EXPECT_EQ(f->Final(s), fst::TropicalWeight::One());
      }
    EXPECT_EQ(finals, 1);
  }
}

// Duplicate names are accepted; each member gains one state, the new final state.
TEST(FstUnion, AttachingNamesTagsEachTransducer) {
  auto g1 = make_test_fst(weighted_final_grammar());
  auto g2 = make_test_fst(nl_return_grammar());
  std::vector<std::string> names = {"handle:g", "handle:g"};
  std::vector<fst::StdVectorFst*> fsts = {g1.get(), g2.get()};
  cmp_params_t params;
  fst_union_operations::attach_names_to_fsts(names, fsts, params);
  EXPECT_EQ(g1->NumStates(), 4);
  EXPECT_EQ(g2->NumStates(), 4);
  // Each member gives its name return the next "N:" code after its own.
  EXPECT_EQ(g1->OutputSymbols()->Find(name_return("handle:g")), 2000);
  EXPECT_EQ(g2->OutputSymbols()->Find(name_return("handle:g")), 2001);
  EXPECT_EQ(g2->OutputSymbols()->Find("N:{} y = 1"), 2000);
  EXPECT_EQ(list_fst_paths(*g2),
            (std::vector<fst_path_t>{
                {"c", "C:c N:{} y = 1 " + name_return("handle:g"), 0.5f}}));

  // Empty vectors are accepted and do nothing.
  std::vector<std::string> no_names;
  std::vector<fst::StdVectorFst*> no_fsts;
  fst_union_operations::attach_names_to_fsts(no_names, no_fsts, params);

  // Two names for one transducer raise value_error, and the check comes before any tagging, so g1
  // keeps its 4 states.
  std::vector<std::string> too_many = {"handle:a", "handle:b"};
  std::vector<fst::StdVectorFst*> one = {g1.get()};
  EXPECT_NE(error_of<value_error>([&] {
              fst_union_operations::attach_names_to_fsts(too_many, one, params);
            }),
            "");
  EXPECT_EQ(g1->NumStates(), 4);  // refused before tagging anything
}

// Equal texts share one code, and each prefix's range is renumbered from its start in the order
// the texts are met: "E:" from 301 (so 305 becomes 301 and the second table's 301 becomes 302),
// "G:" from 1500, "N:" from 2000, with "N:{} b" after the shared "N:{} x = 1" and "N:{} a" at
// 2002.
TEST(FstUnion, MergedTablesShareEqualTextsAndRenumberEachRange) {
  fst::SymbolTable t1("first");
  t1.AddSymbol("\xCE\xB5", 0);
  t1.AddSymbol("C:a", 107);
  t1.AddSymbol("N:{} x = 1", 2000);
  t1.AddSymbol("N:{} a", 2001);
  t1.AddSymbol("E:{} factory:f", 305);
  t1.AddSymbol("P:", 900);
  fst::SymbolTable t2("second");
  t2.AddSymbol("\xCE\xB5", 0);
  t2.AddSymbol("N:{} b", 2000);
  t2.AddSymbol("N:{} x = 1", 2001);
  t2.AddSymbol("Q:{} v", 901);
  t2.AddSymbol("G:factory:g", 1700);
  t2.AddSymbol("E:{} factory:g", 301);
  std::vector<const fst::SymbolTable*> tables = {&t1, &t2};
  std::unique_ptr<fst::SymbolTable> merged(
      fst_union_operations::get_union_symbol_table(tables));
  EXPECT_EQ(describe_symbol_table(merged.get()),
            "name \"\"\n"
            "0 \xCE\xB5\n"
            "107 C:a\n"
            "2000 N:{} x = 1\n"
            "2001 N:{} a\n"
            "301 E:{} factory:f\n"
            "900 P:\n"
            "2002 N:{} b\n"
            "901 Q:{} v\n"
            "1500 G:factory:g\n"
            "302 E:{} factory:g\n");
}

// Without names no tag is added, and the members' paths, the output table and the input table's
// name must stay as they were.
TEST(FstUnion, InputsOfTheUnionAreLeftUnchanged) {
  auto g1 = make_test_fst(weighted_final_grammar());
  auto g2 = make_test_fst(nl_return_grammar());
  const auto paths1 = list_fst_paths(*g1);
  const auto paths2 = list_fst_paths(*g2);
  const std::string out2 = describe_symbol_table(g2->OutputSymbols());
  std::vector<std::string> names;
  std::vector<fst::StdVectorFst*> fsts = {g1.get(), g2.get()};
  cmp_params_t params;
  std::unique_ptr<fst::StdVectorFst> u(
      fst_union_operations::fst_union(params, names, fsts));
  EXPECT_EQ(list_fst_paths(*u),
            (std::vector<fst_path_t>{{"a", "C:a", 2},
                                     {"a b", "C:a C:b", 0},
                                     {"c", "C:c N:{} y = 1", 0.5f}}));
  EXPECT_EQ(list_fst_paths(*g1), paths1);
  EXPECT_EQ(list_fst_paths(*g2), paths2);
  EXPECT_EQ(describe_symbol_table(g2->OutputSymbols()), out2);
  EXPECT_EQ(g2->InputSymbols()->Name(), "p 2");
}

TEST(FstUnion, RelabelledCopiesBelongToTheCallerAndAreFreedOnce) {
  auto g1 = make_test_fst(weighted_final_grammar());
  auto g2 = make_test_fst(nl_return_grammar());
  std::vector<fst::StdVectorFst*> fsts = {g1.get(), g2.get()};
  std::vector<const fst::SymbolTable*> tables;
  // merged[0] is the merged output table and merged[1] the merged input table; relabel_fst_vector
  // takes the input table before the output table.
  fst_union_operations::get_output_symbol_tables(fsts, tables);
  std::vector<const fst::SymbolTable*> merged = {
      fst_union_operations::get_union_symbol_table(tables)};
  fst_union_operations::get_input_symbol_tables(fsts, tables);
  merged.push_back(fst_union_operations::get_union_symbol_table(tables));

  std::vector<fst::StdVectorFst*> copies;
  // relabel_fst_vector fills `copies` with new transducers owned by the caller and leaves the
  // members themselves alone.
  fst_union_operations::relabel_fst_vector(fsts, copies, merged[1], merged[0]);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(list_fst_paths(*copies[1]), list_fst_paths(*g2));
  // In the merged output table the only "N:" text of g2 keeps 2000, since g1 has none.
  EXPECT_EQ(copies[1]->OutputSymbols()->Find("N:{} y = 1"), 2000);

  // free_fst_vector sets each entry to null, so the second call frees nothing; the symbol tables
  // are freed twice the same way.
  fst_union_operations::free_fst_vector(copies);
  fst_union_operations::free_fst_vector(copies);  // entries are null now
  EXPECT_EQ(copies, (std::vector<fst::StdVectorFst*>{nullptr, nullptr}));
  fst_union_operations::free_symbol_table_vector(merged);
  fst_union_operations::free_symbol_table_vector(merged);
}

// Each failure frees the copies and tables made so far; run under the
// sanitizer build, a leak or double free fails the test binary.
TEST(FstUnion, FailuresRaiseTheirErrorAndFreeEverything) {
  // Default parameters and no names throughout, so each failure comes from the members alone.
  cmp_params_t params;
  std::vector<std::string> names;

  std::vector<fst::StdVectorFst*> none;
  // An empty member list is refused with this exact message.
  EXPECT_EQ(error_of<value_error>(
                [&] { fst_union_operations::fst_union(params, names, none); }),
            std::string(value_error("Size of fsts is expected to be greater than "
                                    "0, but it is not")
                            .what()));

  auto good = make_test_fst(weighted_final_grammar());

  auto no_output = make_test_fst(nl_return_grammar());
  // A member without an output table.
  no_output->SetOutputSymbols(nullptr);
  std::vector<fst::StdVectorFst*> fsts = {good.get(), no_output.get()};
  EXPECT_NE(error_of<no_output_symbols_in_fst>(
                [&] { fst_union_operations::fst_union(params, names, fsts); }),
            "");

  auto broken = make_test_fst(nl_return_grammar());
  // A member carrying kError fails at the relabelling step.
  broken->SetProperties(fst::kError, fst::kError);
  fsts = {good.get(), broken.get()};
  EXPECT_EQ(error_of<fst_exception>(
                [&] { fst_union_operations::fst_union(params, names, fsts); }),
            std::string(
                fst_exception("Exception after relabel inside fst_union_operations")
                    .what()));

  // Two members whose "E:" texts overflow the merged range (599 codes).
  test_fst_spec_t many1, many2;
  // 300 distinct "E:" texts per member give 600 in all, one more than the 599 codes of the merged
  // range, so the merge raises rule_syntax_error.
  for (int i = 0; i < 300; ++i) {
    many1.arcs.push_back({0, 1, "a", "E:{} factory:a" + std::to_string(i), 0});
    many2.arcs.push_back({0, 1, "a", "E:{} factory:b" + std::to_string(i), 0});
  }
  many1.finals = many2.finals = {{1, 0}};
  auto m1 = make_test_fst(many1);
  auto m2 = make_test_fst(many2);
  fsts = {m1.get(), m2.get()};
  EXPECT_NE(error_of<rule_syntax_error>(
                [&] { fst_union_operations::fst_union(params, names, fsts); }),
            "");

  // Errors of the optimisation pass through unchanged; OpenFst says why.
  auto not_functional =
      make_test_fst({{{0, 1, "a", "C:a", 0}, {0, 2, "a", "C:b", 0}}, {{1, 0}, {2, 0}}});
  fsts = {good.get(), not_functional.get()};
  fst_log_capture log;
  EXPECT_EQ(error_of<fst_exception>(
                [&] { fst_union_operations::fst_union(params, names, fsts); }),
            std::string(
                fst_exception("Exception after trying to do Determinize in optimize")
                    .what()));
  // The reason is left to OpenFst's log, which must name the non-functional transducer.
  EXPECT_NE(log.text().find("non-functional FST"), std::string::npos) << log.text();
}

}  // namespace
