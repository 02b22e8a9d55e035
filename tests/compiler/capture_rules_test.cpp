// Grammars with several capture rules ("@=") that can read the same words
// compile, and their optimised transducer keeps the relation of the
// transducer as built.  Oracle: OpenFst's Equivalent on the two, each with
// its (input, output) label pairs encoded as single labels by one mapper,
// epsilons removed and determinised as an acceptor.
#include <memory>
#include <random>
#include <string>

#include <fst/determinize.h>
#include <fst/encode.h>
#include <fst/equivalent.h>
#include <fst/rmepsilon.h>
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "error_of.h"
#include "fst_cmp.h"
#include "fst_operations.h"
#include "symbol_codes.h"

using namespace wexanlu;

namespace {

using fst_ptr = fst_cmp::fst_ptr;

// The relation of `f` as an epsilon-free deterministic acceptor over the
// label pairs that `encoder` gives codes to.
fst::StdVectorFst pair_acceptor(const fst::StdVectorFst& f,
                                fst::EncodeMapper<fst::StdArc>* encoder) {
  fst::StdVectorFst encoded(f);
  // Only arcs that read and write nothing are epsilons; the mapper would
  // give their pair a code too.
  fst::RmEpsilon(&encoded);
  fst::Encode(&encoded, encoder);
  encoded.SetInputSymbols(nullptr);
  encoded.SetOutputSymbols(nullptr);
  fst::StdVectorFst acceptor;
  fst::Determinize(encoded, &acceptor);
  return acceptor;
}

// Same label pairs in the same order on every path, same weights within
// the optimisation's delta.
bool same_relation(const fst::StdVectorFst& a, const fst::StdVectorFst& b) {
  fst::EncodeMapper<fst::StdArc> encoder(fst::kEncodeLabels, fst::ENCODE);
  const fst::StdVectorFst ea = pair_acceptor(a, &encoder);
  const fst::StdVectorFst eb = pair_acceptor(b, &encoder);
  bool error = false;
  const bool same = fst::Equivalent(ea, eb, fst_operations::delta, &error);
  EXPECT_FALSE(error) << "Equivalent could not compare the transducers";
  return same && !error;
}

// No temporary input symbol is left in the table or on an arc.
void expect_no_temporary_symbols(const fst::StdVectorFst& f) {
  const fst::SymbolTable* in = f.InputSymbols();
  ASSERT_NE(in, nullptr);
  for (size_t i = 0; i < in->NumSymbols(); ++i)
    EXPECT_LT(in->GetNthKey(i), DISAMBIGUATION_SYMBOL_CODE_START);
  for (fst::StateIterator<fst::StdVectorFst> s(f); !s.Done(); s.Next())
    for (fst::ArcIterator<fst::StdVectorFst> a(f, s.Value()); !a.Done(); a.Next())
      EXPECT_LT(a.Value().ilabel, DISAMBIGUATION_SYMBOL_CODE_START);
}

struct compiled_t {
  fst_ptr built;      // before optimisation
  fst_ptr optimised;  // as the compile hands it out
  std::string error;  // of the optimisation, if any
};

compiled_t compile(const std::string& text, bool minimize) {
  cmp_params_t params;
  params.minimize = minimize;
  fst_cmp cmp;
  cmp.set_parameters(params);
  cmp.compile_from_string(text, "/rules/main.rule");
  compiled_t result;
  result.built = cmp.build_open_fst();
  result.error = error_of([&] { result.optimised = cmp.get_open_fst(); });
  return result;
}

// Random grammars over a few words that share their beginnings: capture
// rules K0 ... K3, the later ones able to hold the earlier ones, and a top
// rule of words, captures with and without an NL return that reads them,
// NL returns, options, repetitions and groups nested three deep, with
// weights outside repetitions (a weight inside a repetition that two
// readings of the same words share can keep determinisation from ending,
// which is another matter).
class capture_grammar_maker {
 public:
  explicit capture_grammar_maker(unsigned seed) : random_(seed) {}

  std::string grammar() {
    std::string text = "Num = one | two | one two | on;\n";
    for (int k = 0; k < kCaptureRules; ++k)
      text += "K" + std::to_string(k) + " @= " + capture_body(k) + ";\n";
    return text + "TopRule = " + sequence(3, false) + ";\n";
  }

 private:
  static constexpr int kCaptureRules = 4;

  unsigned pick(unsigned n) { return random_() % n; }

  std::string word() {
    static const char* const words[] = {"one", "on", "two", "x", "y"};
    return words[pick(5)];
  }

  // "one" or the shared rule, then one to two alternatives of one or two
  // items: words, the shared rule, or (from K1 on) an earlier capture rule.
  // Every capture rule can read "one".
  std::string capture_body(int k) {
    std::string text = pick(2) ? "one" : "$Num";
    const unsigned alternatives = 1 + pick(2);
    for (unsigned a = 0; a < alternatives; ++a) {
      text += " | ";
      const unsigned items = 1 + pick(2);
      for (unsigned i = 0; i < items; ++i) {
        if (i > 0) text += " ";
        const unsigned what = pick(k > 0 ? 4 : 3);
        if (what == 0) text += "$Num";
        else if (what == 3) text += "$K" + std::to_string(pick(k));
        else text += word();
      }
    }
    return text;
  }

  std::string capture() {
    const std::string k = std::to_string(pick(kCaptureRules));
    switch (pick(3)) {
      case 0: return "$K" + k;
      case 1: return "$K" + k + " {v" + k + " = K" + k + "._parsed}";
      default: return "$K" + k + " {v" + k + " += K" + k + "._parsed}";
    }
  }

  std::string sequence(int depth, bool repeated) {
    std::string text;
    const unsigned items = 1 + pick(3);
    for (unsigned i = 0; i < items; ++i)
      text += (i == 0 ? "" : pick(3) == 0 ? " | " : " ") + item(depth, repeated);
    return text;
  }

  std::string item(int depth, bool repeated) {
    switch (pick(depth > 0 ? 11 : 5)) {
      case 0: return word();
      case 1: case 2: return capture();
      case 3: return word() + " {r = '" + std::to_string(pick(4)) + "'}";
      // A capture told apart from another by the word after it.
      case 4: return "?(" + capture() + " " + word() + ")";
      case 5: return "?(" + sequence(depth - 1, repeated) + ")";
      case 6: return "+(" + sequence(depth - 1, true) + ")";
      case 7: return "*(" + sequence(depth - 1, true) + ")";
      case 8: return "(" + sequence(depth - 1, repeated) + ")";
      default:
        if (repeated) return "(" + sequence(depth - 1, repeated) + ")";
        return "(" + sequence(depth - 1, repeated) + ") ~" + std::to_string(pick(3)) +
               "." + std::to_string(25 * pick(4));
    }
  }

  std::mt19937 random_;
};

TEST(CaptureRules, RandomGrammarsCompileToTheRelationTheyWereBuiltWith) {
  capture_grammar_maker maker(22);
  for (int i = 0; i < 60; ++i) {
    const std::string text = maker.grammar();
    SCOPED_TRACE(text);
    for (bool minimize : {true, false}) {
      SCOPED_TRACE(minimize ? "minimised" : "not minimised");
      const compiled_t c = compile(text, minimize);
      ASSERT_EQ(c.error, "");
      expect_no_temporary_symbols(*c.optimised);
      EXPECT_TRUE(same_relation(*c.built, *c.optimised));
    }
  }
}

// Guards the oracle: the transducer with one capture's end marker put in
// place of another's, or with one weight changed, is told apart.
TEST(CaptureRules, TheComparisonTellsChangedMarkersAndWeightsApart) {
  const compiled_t c =
      compile("B @= one; C @= one;\nTopRule = ?($B x {b = B._parsed}) ?($C y ~0.5 {c = C._parsed});\n",
              true);
  ASSERT_EQ(c.error, "");
  ASSERT_TRUE(same_relation(*c.built, *c.optimised));
  const fst::SymbolTable* out = c.optimised->OutputSymbols();
  const int64_t end_of_b = out->Find("Q:{B} "), end_of_c = out->Find("Q:{C} ");
  ASSERT_GE(end_of_b, 0);
  ASSERT_GE(end_of_c, 0);

  fst::StdVectorFst other_marker(*c.optimised), other_weight(*c.optimised);
  int markers = 0, weights = 0;
  for (fst::StateIterator<fst::StdVectorFst> s(*c.optimised); !s.Done(); s.Next()) {
    for (fst::MutableArcIterator<fst::StdVectorFst> a(&other_marker, s.Value()); !a.Done();
         a.Next()) {
      fst::StdArc arc = a.Value();
      if (arc.olabel != end_of_b || markers > 0) continue;
      ++markers;
      arc.olabel = static_cast<int>(end_of_c);
      a.SetValue(arc);
    }
    for (fst::MutableArcIterator<fst::StdVectorFst> a(&other_weight, s.Value()); !a.Done();
         a.Next()) {
      fst::StdArc arc = a.Value();
      if (arc.olabel != end_of_c || weights > 0) continue;
      ++weights;
      arc.weight = fst::Times(arc.weight, fst::TropicalWeight(0.25f));
      a.SetValue(arc);
    }
  }
  ASSERT_EQ(markers, 1);
  ASSERT_EQ(weights, 1);
  EXPECT_FALSE(same_relation(*c.built, other_marker));
  EXPECT_FALSE(same_relation(*c.built, other_weight));
}

}  // namespace
