// Compiling with large parts determinised first gives the grammar that the
// plain optimisation gives.  Each grammar (a table of shapes, and random
// ones) is built once and optimised three ways: the plain road
// (optimize_for_parsing_generation), the compile road as shipped
// (get_open_fst) and a road that takes apart every part it can, however
// small and whether it pays or not.  Oracles: the written transducer bytes
// (minimised grammars, whose minimal form OpenFst numbers the same way
// whatever it was made from) and OpenFst's Equivalent on the transducers
// with their label pairs encoded as one label (all grammars).
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fst/encode.h>
#include <fst/equivalent.h>
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "error_of.h"
#include "fst_cmp.h"
#include "fst_large_parts.h"
#include "fst_operations.h"
#include "wexanluapi/exceptions.h"
#include "generated_words.h"

using namespace wexanlu;

namespace {

using fst_ptr = fst_cmp::fst_ptr;

std::string word(int i) { return generated_word(i); }

// "$R0 | ... | $Rn-1" and the rules, each two words and an NL return.
std::string alternatives(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? " | $R" : "$R") + std::to_string(i);
  return text;
}
std::string rules(int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "R" + std::to_string(i) + " = " + word(i) + " " + word(i + 1) +
            " {r = '" + std::to_string(i) + "'};\n";
  return text;
}
std::string words(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? " | " : "") + word(i);
  return text;
}

struct roads_t {
  fst_ptr plain;
  fst_ptr shipped;
  fst_ptr every_part;
  std::size_t parts_taken;  // by the every-part road
};

roads_t compile_three_ways(const std::string& text, cmp_params_t params) {
  fst_cmp cmp;
  cmp.set_parameters(params);
  cmp.compile_from_string(text, "/rules/main.rule");
  const fst_ptr built = cmp.build_open_fst();
  roads_t roads;
  roads.plain = std::make_shared<fst::StdVectorFst>(*built);
  fst_operations::optimize_for_parsing_generation(roads.plain.get(), params);
  roads.shipped = cmp.get_open_fst();
  roads.every_part = std::make_shared<fst::StdVectorFst>(*built);
  fst_operations::add_disambig_nlreturns(roads.every_part.get());
  roads.parts_taken = foundation_internal::optimize_large_parts(
      roads.every_part.get(), 1, true);
  fst_operations::optimize(roads.every_part.get(), params);
  fst_operations::remove_disambig_nlreturns(roads.every_part.get());
  return roads;
}

std::string file_bytes(const fst_ptr& f) {
  std::ostringstream out;
  fst_cmp::dump_fst_to_stream(std::make_shared<fst::StdVectorFst>(*f), out);
  return out.str();
}

// The transducer with its labels renumbered by their texts in `codes`
// (shared between the transducers compared), so that grammars compiled
// apart, whose tables may give one text different keys, can be compared.
fst::StdVectorFst by_text(const fst::StdVectorFst& f, std::map<std::string, int>& codes) {
  auto code = [&codes](const fst::SymbolTable* table, int64_t key) {
    if (key == 0) return 0;
    return codes.emplace(table->Find(key), static_cast<int>(codes.size()) + 1).first->second;
  };
  fst::StdVectorFst copy(f);
  for (fst::StateIterator<fst::StdVectorFst> s(copy); !s.Done(); s.Next()) {
    for (fst::MutableArcIterator<fst::StdVectorFst> a(&copy, s.Value()); !a.Done(); a.Next()) {
      fst::StdArc arc = a.Value();
      arc.ilabel = code(f.InputSymbols(), arc.ilabel);
      arc.olabel = code(f.OutputSymbols(), arc.olabel);
      a.SetValue(arc);
    }
  }
  return copy;
}

// Same accepted inputs, outputs and weights (within the delta): both
// transducers' (input, output) pairs are encoded as single labels by one
// mapper, and OpenFst compares the deterministic acceptors that result.
bool equivalent(const fst_ptr& a, const fst_ptr& b) {
  std::map<std::string, int> codes;
  fst::StdVectorFst ea = by_text(*a, codes), eb = by_text(*b, codes);
  fst::EncodeMapper<fst::StdArc> encoder(fst::kEncodeLabels, fst::ENCODE);
  fst::Encode(&ea, &encoder);
  fst::Encode(&eb, &encoder);
  bool error = false;
  const bool same = fst::Equivalent(ea, eb, fst_operations::delta, &error);
  EXPECT_FALSE(error) << "Equivalent could not compare the transducers";
  return same && !error;
}

std::size_t arc_count(const fst::StdVectorFst& f) {
  std::size_t arcs = 0;
  for (fst::StateIterator<fst::StdVectorFst> s(f); !s.Done(); s.Next()) arcs += f.NumArcs(s.Value());
  return arcs;
}

cmp_params_t params_with(bool minimize) {
  cmp_params_t params;
  params.minimize = minimize;
  return params;
}

struct shape_t {
  const char* name;
  std::string text;
  // The minimised grammar comes out with the states in the same order, so
  // the files are the same byte for byte (else, or where the shipped road
  // takes no part apart, at least the same numbers of states and arcs).
  bool same_bytes = true;
};

std::vector<shape_t> shapes() {
  const int n = 12;
  const std::string alternation = alternatives(n), with_rules = ";\n" + rules(n);
  const std::string w = ";\nW = " + alternation + with_rules;
  return {
      {"repetition around an alternation", "TopRule = +(" + alternation + ")" + with_rules},
      {"star between words", "TopRule = x *(" + alternation + ") y" + with_rules},
      {"option between words", "TopRule = x ?(" + alternation + ") y" + with_rules},
      {"plain alternation", "TopRule = " + alternation + with_rules},
      {"alternation beside a repetition", "TopRule = " + words(3 * n) + " | *a;\n", false},
      {"alternation used by three rules",
       "TopRule = $A | $B | $C;\nA = a $W;\nB = b $W;\nC = c $W" + w},
      {"alternation repeated in a row", "TopRule = $W $W $W" + w},
      {"optional alternation before the same", "TopRule = ?$W $W" + w},
      {"nested repetitions", "TopRule = +(x +(" + alternation + ") y)" + with_rules},
      {"star of a star", "TopRule = *(*(" + words(n) + ") z);\n"},
      {"weights, captures and NL returns",
       "name @= " + words(n) + ";\n"
       "greet = hello {k = 'h'} | hi {k = 'i'} | hey ~2 {k = 'i'} | (good day) ~0.5 {k = 'd'}"
       " | yo ~1.25 | howdy ~3 | hiya | salut {k = 's'} | ola ~0.75;\n"
       "TopRule = +($greet ?(i am $name {p = name._parsed}) {g = greet.k});\n"},
      {"factory references in a repetition",
       "TopRule = *(" + words(n) + " | $factory:num | $factory:day {d = day}) end;\n"},
      {"word wildcard in a repetition", "TopRule = +(" + words(n) + " | $w) stop;\n", false},
      {"zero to three words beside an alternation", "TopRule = +(" + words(n) + " | $w03) stop;\n"},
      {"small repetition", "TopRule = +(a | b) c;\n"},
      // "abc" read by either repetition, at different costs: weights moved
      // inside a part would leave the whole without the twins property.
      {"repetitions that overlap at a cost", "TopRule = *(+abc (+a | abc ~2.0));\n", false},
  };
}

TEST(CompileInParts, EveryShapeGivesTheGrammarOfThePlainOptimisation) {
  for (const shape_t& shape : shapes()) {
    for (bool minimize : {true, false}) {
      SCOPED_TRACE(std::string(shape.name) + (minimize ? ", minimised" : ", not minimised"));
      const roads_t roads = compile_three_ways(shape.text, params_with(minimize));
      EXPECT_GT(roads.parts_taken, 0u);
      EXPECT_TRUE(equivalent(roads.plain, roads.shipped));
      EXPECT_TRUE(equivalent(roads.plain, roads.every_part));
      if (!minimize) continue;
      for (const fst_ptr& other : {roads.shipped, roads.every_part}) {
        if (shape.same_bytes) EXPECT_EQ(file_bytes(other), file_bytes(roads.plain));
        EXPECT_EQ(other->NumStates(), roads.plain->NumStates());
        EXPECT_EQ(arc_count(*other), arc_count(*roads.plain));
      }
    }
  }
}

// Random grammars from words, NL returns, weights, captures, wildcards,
// factory references, groups, options and repetitions, nested three deep.
class grammar_maker {
 public:
  explicit grammar_maker(unsigned seed) : random_(seed) {}

  std::string grammar() {
    return "n @= a | ab | abc ba;\nTopRule = " + sequence(3) + ";\n";
  }

 private:
  unsigned pick(unsigned n) { return random_() % n; }

  std::string sequence(int depth) {
    std::string text;
    const unsigned items = 1 + pick(3);
    for (unsigned i = 0; i < items; ++i)
      text += (i == 0 ? "" : pick(2) ? " | " : " ") + item(depth);
    return text;
  }

  std::string item(int depth) {
    static const char* const words[] = {"a", "b", "ab", "ba", "abc", "c", "cab"};
    const std::string word = words[pick(7)];
    switch (pick(depth > 0 ? 12 : 4)) {
      case 0: case 1: case 2: return word;
      case 3: return word + " {r = '" + std::to_string(pick(5)) + "'}";
      case 4: return "(" + sequence(depth - 1) + ")";
      case 5: return "+(" + sequence(depth - 1) + ")";
      case 6: return "*(" + sequence(depth - 1) + ")";
      case 7: return "?(" + sequence(depth - 1) + ")";
      case 8: return "(" + sequence(depth - 1) + ") ~" + std::to_string(pick(3)) + "." +
                     std::to_string(25 * pick(4));
      case 9: return "$factory:num";
      case 10: return "$n {x = n._parsed}";
      default: return pick(2) ? "$w" : "$w03";
    }
  }

  std::mt19937 random_;
};

// Each random grammar, minimised or not, is refused by all three roads in
// the same words, or gives the same relation on all three (and, minimised,
// as many states and arcs).
TEST(CompileInParts, RandomGrammarsGiveTheSameGrammarAllThreeWays) {
  grammar_maker maker(18);
  int compared = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string text = maker.grammar();
    SCOPED_TRACE(text);
    for (bool minimize : {true, false}) {
      cmp_params_t params = params_with(minimize);
      fst_cmp cmp;
      cmp.set_parameters(params);
      cmp.compile_from_string(text, "/rules/main.rule");
      const fst_ptr plain = cmp.build_open_fst(), every_part = cmp.build_open_fst();
      const std::string plain_error = error_of(
          [&] { fst_operations::optimize_for_parsing_generation(plain.get(), params); });
      const std::string every_part_error = error_of([&] {
        fst_operations::add_disambig_nlreturns(every_part.get());
        foundation_internal::optimize_large_parts(every_part.get(), 1, true);
        fst_operations::optimize(every_part.get(), params);
        fst_operations::remove_disambig_nlreturns(every_part.get());
      });
      fst_ptr shipped;
      const std::string shipped_error = error_of([&] { shipped = cmp.get_open_fst(); });
      EXPECT_EQ(shipped_error, plain_error);
      EXPECT_EQ(every_part_error, plain_error);
      if (!plain_error.empty() || !shipped_error.empty() || !every_part_error.empty()) continue;
      ++compared;
      EXPECT_TRUE(equivalent(plain, shipped));
      EXPECT_TRUE(equivalent(plain, every_part));
      if (minimize) {
        EXPECT_EQ(every_part->NumStates(), plain->NumStates());
        EXPECT_EQ(arc_count(*every_part), arc_count(*plain));
      }
    }
  }
  EXPECT_GT(compared, 330);
}

// Groups nested deep close with long chains of epsilon arcs, which the
// compile road contracts before optimising: the grammar is the one that the
// plain optimisation of the transducer as built gives, and where minimised,
// with as many states and arcs.
TEST(CompileInParts, DeeplyNestedGroupsGiveTheGrammarOfThePlainOptimisation) {
  auto nest = [](int depth, const std::string& open, const std::string& item,
                 const std::string& close, const std::string& inner) {
    std::string text;
    for (int i = 0; i < depth; ++i)
      text += open + item + std::to_string(i % 7) + " ";
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  const std::vector<std::pair<const char*, std::string>> grammars = {
      {"an alternative at each level",
       "TopRule = " + nest(300, "(", "a", ") ", "| b") + ";\n"},
      {"NL returns and weights at each level",
       "TopRule = " + nest(150, "(", "w", ") ~0.5 {v = 'x'} ", "| (b {v = 'y'})") + ";\n"},
      {"options and stars nested",
       "TopRule = " + nest(100, "?(", "a", ") c ", "| *(d)") + " end;\n"},
      {"a chain of rules, each a group",
       "TopRule = $R0;\n" + [] {
         std::string rules;
         for (int i = 0; i < 200; ++i)
           rules += "R" + std::to_string(i) + " = (a" + std::to_string(i % 5) +
                    " | ($R" + std::to_string(i + 1) + "));\n";
         return rules + "R200 = end;\n";
       }()},
  };
  for (const auto& grammar : grammars) {
    for (bool minimize : {true, false}) {
      SCOPED_TRACE(std::string(grammar.first) + (minimize ? ", minimised" : ", not minimised"));
      const roads_t roads = compile_three_ways(grammar.second, params_with(minimize));
      EXPECT_TRUE(equivalent(roads.plain, roads.shipped));
      if (!minimize) continue;
      EXPECT_EQ(roads.shipped->NumStates(), roads.plain->NumStates());
      EXPECT_EQ(arc_count(*roads.shipped), arc_count(*roads.plain));
    }
  }
}

// Guards the oracle: grammars that differ in one output, one weight or one
// sentence are told apart.
TEST(CompileInParts, TheComparisonTellsDifferentGrammarsApart) {
  const std::string base = "TopRule = +(" + alternatives(12) + ");\n";
  const std::string same = rules(12);
  std::string other_return = same, other_weight = same, other_word = same;
  other_return.replace(other_return.find("{r = '3'}"), 9, "{r = '9'}");
  other_weight.replace(other_weight.find(" {r = '3'}"), 1, " ~1 ");
  other_word.replace(other_word.find(word(3) + " " + word(4)), word(3).size(), "wzz");
  const fst_ptr reference = compile_three_ways(base + same, params_with(true)).plain;
  for (const std::string& changed : {other_return, other_weight, other_word}) {
    SCOPED_TRACE(changed);
    const roads_t roads = compile_three_ways(base + changed, params_with(true));
    EXPECT_FALSE(equivalent(reference, roads.shipped));
    EXPECT_NE(file_bytes(reference), file_bytes(roads.shipped));
  }
}

// Grammars that the plain optimisation refuses are refused the same way,
// whether the refusal comes from a part taken apart or from the whole.
TEST(CompileInParts, RefusedGrammarsAreStillRefused) {
  const std::string determinize_error =
      fst_exception("Exception after trying to do Determinize in optimize").what();
  struct {
    const char* name;
    std::string text;
  } const cases[] = {
      // "a" repeated at two different costs, told apart only at the end:
      // the difference of the weights grows with every "a".
      {"diverging weights beside a large part",
       "TopRule = (+(a ~1) b) | (+(a ~2) c) | +(" + alternatives(12) + ");\n" + rules(12)},
      {"diverging weights inside a large part",
       "TopRule = +((+(a ~1) b) | (+(a ~2) c) | " + alternatives(12) + ");\n" + rules(12)},
      // One word read as a word wildcard or as zero to three words, at
      // different costs per character.
      {"overlapping wildcards in a repetition",
       "TopRule = +(" + words(12) + " | $w | $w03) stop;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool minimize : {true, false}) {
      fst_cmp cmp;
      cmp.set_parameters(params_with(minimize));
      cmp.compile_from_string(c.text, "/rules/main.rule");
      cmp_params_t params = params_with(minimize);
      const fst_ptr plain = cmp.build_open_fst();
      const fst_ptr in_parts = cmp.build_open_fst();
      EXPECT_EQ(error_of<fst_exception>([&] {
                  fst_operations::optimize_for_parsing_generation(plain.get(), params);
                }),
                determinize_error);
      // Refused after taking parts apart, so the compile road starts over.
      EXPECT_FALSE(
          fst_operations::optimize_for_parsing_generation_in_parts(in_parts.get(), params));
      EXPECT_EQ(error_of<fst_exception>([&] { cmp.get_open_fst(); }), determinize_error);
    }
  }
}

}  // namespace
