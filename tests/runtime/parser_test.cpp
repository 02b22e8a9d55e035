/*
 * Checks the parser end to end on small grammars: how a sentence becomes byte tokens, the JSON it
 * returns, how the max_states beam and ties between equal weights choose a path, the limit on
 * epsilon-closure passes, arcs of infinite weight, long and repeated parses, the merging done by
 * parsers_in_parallel, and refused options. Grammars come either from rule text compiled by
 * fst_group or from a hand-built transducer dumped to a byte stream and loaded back. The fixture
 * clears the fst cache around every test and numbers every handle, so no group is served from an
 * earlier one. In every expected score, heuristic_score equals the number of tokens read minus the
 * path weight.
 */
#include <sstream>
#include <string>
#include <vector>

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "fst_cache.h"
#include "fst_group.h"
#include "parser.h"
#include "parsers_in_parallel.h"
#include "runtime_test_util.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using runtime_test::error_of;

class ParserTest : public ::testing::Test {
 protected:
  // Clearing both before and after means a test neither finds nor leaves groups cached under a
  // handle.
  void SetUp() override { fst_cache::get_fst_cache().clear_cache(); }
  void TearDown() override { fst_cache::get_fst_cache().clear_cache(); }

  // Compiles rule text under a fresh handle; minimize = false keeps apart alternatives that
  // minimisation would merge, which the beam test relies on.
  static std::shared_ptr<fst_group> grammar(const std::string& text,
                                            bool minimize = true) {
    cmp_params_t params;
    params.minimize = minimize;
    static int counter = 0;
    return std::make_shared<fst_group>("handle:g" + std::to_string(++counter),
                                       text, params, "/rules/main.rule");
  }

  // A group over a hand-built transducer (arcs of each state listed in
  // input-label order, as stored grammars keep them).
  static std::shared_ptr<fst_group> hand_built(const test_fst_spec_t& spec) {
    // Hand-built groups use their own handle prefix and counter, so they never share a handle with
    // compiled ones.
    static int counter = 0;
    std::stringstream bytes;
    fst_cmp::dump_fst_to_stream(fst_cmp::fst_ptr(make_test_fst(spec)), bytes);
    return std::make_shared<fst_group>("handle:hand" + std::to_string(++counter),
                                       bytes);
  }

  // A new parser is built for each call with the given beam width (50 unless stated), and the
  // compact JSON of its result is returned.
  static std::string parse(const std::shared_ptr<fst_group>& group,
                           const std::string& sentence, int max_states = 50) {
    parsing_params_t params;
    params.max_states = max_states;
    parser p(group, params);
    std::ostringstream out;
    p.parse_sentence(sentence)->get_json_result(out, true);
    return out.str();
  }
};

// Every byte is a token and each word is followed by exactly one blank, however much white space
// separated it; white space alone gives no tokens, and a two-byte UTF-8 letter gives two tokens.
TEST_F(ParserTest, TokensAreBytesWithABlankAfterEachWord) {
  EXPECT_EQ(parser::tokenize("ab  cd"),
            (std::vector<std::string>{"a", "b", " ", "c", "d", " "}));
  EXPECT_EQ(parser::tokenize(" \t\n"), std::vector<std::string>{});
  EXPECT_EQ(parser::tokenize("\xC3\xA9"),
            (std::vector<std::string>{"\xC3", "\xA9", " "}));
}

TEST_F(ParserTest, SentencesAndTheirJson) {
  const auto lights = grammar(
      "TopRule = turn ($State) ~2.5;\n"
      "State = on {state = 'on'} | off {state = 'off'};\n");
  const auto optional = grammar("TopRule = ?hello {greeting = 'yes'};\n");
  const auto accented = grammar("TopRule = caf\xC3\xA9 {drink = 'coffee'};\n");
  struct sentence_case {
    const char* name;
    std::shared_ptr<fst_group> group;
    std::string sentence;
    std::string json;
  };
  // Scores are tokens minus weight: "turn on" reads eight tokens with the trailing blank at weight
  // 2.5, giving 5.5; "turn off" reads nine, giving 6.5; the accented word reads six bytes at
  // weight 0, giving 6.
  const std::vector<sentence_case> cases = {
      {"match with a weight", lights, "turn on",
       "[{\"Input\":\"turn on\", \"NLParse\":{\"State.state\":\"on\"}, "
       "\"heuristic_score\":5.5, \"index\":0}]"},
      {"extra white space", lights, "  turn \t off ",
       "[{\"Input\":\"turn off\", \"NLParse\":{\"State.state\":\"off\"}, "
       "\"heuristic_score\":6.5, \"index\":0}]"},
      {"no match", lights, "turn up", "[]"},
      {"prefix only", lights, "turn", "[]"},
      {"empty sentence accepted", optional, "",
       "[{\"Input\":\"\", \"NLParse\":{}, \"heuristic_score\":0, \"index\":0}]"},
      {"blank sentence accepted", optional, " \t ",
       "[{\"Input\":\"\", \"NLParse\":{}, \"heuristic_score\":0, \"index\":0}]"},
      {"empty sentence refused", lights, "", "[]"},
      {"utf-8 word", accented, "caf\xC3\xA9",
       "[{\"Input\":\"caf\xC3\xA9\", \"NLParse\":{\"drink\":\"coffee\"}, "
       "\"heuristic_score\":6, \"index\":0}]"},
      {"utf-8 prefix", accented, "caf\xC3", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.group, c.sentence), c.json);
  }
}

TEST_F(ParserTest, BeamKeepsTheBestPositionWhenWeightsAreBelowOne) {
  // Without minimisation the two alternatives stay apart after "b", with
  // weights 0.4 and 0.6; one place in the beam keeps the cheaper.
  const auto group =
      grammar("TopRule = (a {x = '1'} b ~0.4) | (a {x = '2'} b ~0.6);\n", false);
  // "a b" reads four tokens, so x = '1' at weight 0.4 scores 3.6.
  EXPECT_EQ(parse(group, "a b", 1),
            "[{\"Input\":\"a b\", \"NLParse\":{\"x\":\"1\"}, "
            "\"heuristic_score\":3.6, \"index\":0}]");
  // Unpruned, both reach the end; final positions rank by truncated
  // weight (0 for both), so the first in position order is taken.
  EXPECT_EQ(parse(group, "a b", 50),
            "[{\"Input\":\"a b\", \"NLParse\":{\"x\":\"2\"}, "
            "\"heuristic_score\":3.4, \"index\":0}]");
}

// After "a" and the blank the frontier holds the weights 0.5, 1.5 and 1.7
// (states 4, 5, 6); "b" then reaches three final states of weights 2.5, 1.5
// and 1.7 (states 10, 11, 12 after the last blank).  Unpruned, 1.5 and 1.7 rank equal (truncated to 1) and the first
// in node order, x = '2', wins.  With two places the threshold is
// trunc(1.5) = 1, so only the position of weight 0.5 goes on: x = '1'.
TEST_F(ParserTest, BeamPrunesAtTheTruncatedWeightOnlyWhenOverFull) {
  const auto group = hand_built(
      {{{0, 1, "a", "", 0.5f}, {0, 2, "a", "", 1.5f}, {0, 3, "a", "", 1.7f},
        {1, 4, " ", "", 0.0f}, {2, 5, " ", "", 0.0f}, {3, 6, " ", "", 0.0f},
        {4, 7, "b", "N:{} x = '1'", 2.0f}, {5, 8, "b", "N:{} x = '2'", 0.0f},
        {6, 9, "b", "N:{} x = '3'", 0.0f}, {7, 10, " ", "", 0.0f},
        {8, 11, " ", "", 0.0f}, {9, 12, " ", "", 0.0f}},
       {{10, 0.0f}, {11, 0.0f}, {12, 0.0f}}});
  struct beam_case {
    int max_states;
    std::string json;
  };
  // With three or more places the frontier is never over full, so the unpruned choice stands; x =
  // '1' scores 4 − (0.5 + 2.0) = 1.5 and x = '2' scores 4 − 1.5 = 2.5.
  const std::vector<beam_case> cases = {
      {2, R"([{"Input":"a b", "NLParse":{"x":"1"}, "heuristic_score":1.5, "index":0}])"},
      {3, R"([{"Input":"a b", "NLParse":{"x":"2"}, "heuristic_score":2.5, "index":0}])"},
      {50, R"([{"Input":"a b", "NLParse":{"x":"2"}, "heuristic_score":2.5, "index":0}])"},
  };
  for (const beam_case& c : cases) {
    SCOPED_TRACE(c.max_states);
    EXPECT_EQ(parse(group, "a b", c.max_states), c.json);
  }
}

// Two paths reach state 3 with equal weights: the one from the position
// first in node order (state 1) keeps it, although its arc out of state 0
// comes second.
TEST_F(ParserTest, EqualWeightsKeepThePathMetFirstInNodeOrder) {
  const auto group = hand_built(
      {{{0, 2, "a", "N:{} x = '2'", 0.0f}, {0, 1, "a", "N:{} x = '1'", 0.0f},
        {1, 3, " ", "", 0.0f}, {2, 3, " ", "", 0.0f}},
       {{3, 0.0f}}});
  // Two tokens, "a" and the blank, at weight 0 give the score 2.
  EXPECT_EQ(parse(group, "a"),
            R"([{"Input":"a", "NLParse":{"x":"1"}, "heuristic_score":2, "index":0}])");
}

// A closure may take 10000 passes; a chain of n epsilon arcs into a final
// state takes n + 1 (the last finds nothing more to follow).
TEST_F(ParserTest, EpsilonClosurePassesAreCounted) {
  // The text of the error expected whenever the pass limit is reached.
  const std::string cyclic =
      epsilon_cyclic_fst(std::string("It's possible that your fst has cycles "
                                     "with input epsilons. Which is not allowed."))
          .what();
  // Builds n epsilon arcs from state 0 to final state n: 9999 arcs need 10000 passes and succeed,
  // 10000 arcs need 10001 and fail exactly like a true cycle.
  auto chain = [](int n) {
    test_fst_spec_t spec;
    for (int s = 0; s < n; ++s) spec.arcs.push_back({s, s + 1, "", "", 0.0f});
    spec.finals.push_back({n, 0.0f});
    return spec;
  };
  struct closure_case {
    const char* name;
    test_fst_spec_t spec;
    std::string error;
  };
  const std::vector<closure_case> cases = {
      {"9999 epsilon arcs", chain(9999), ""},
      {"10000 epsilon arcs", chain(10000), cyclic},
      {"epsilon cycle at the start", {{{0, 1, "", "", 0.0f}, {1, 0, "", "", 0.0f}}, {{0, 0.0f}}},
       cyclic},
  };
  for (const closure_case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto group = hand_built(c.spec);
    // The empty sentence suffices, since only the closure of the start state has to run.
    EXPECT_EQ(error_of([&] { parse(group, ""); }), c.error);
  }
}

TEST_F(ParserTest, ArcsOfInfiniteWeightAreNeverTaken) {
  runtime_test::temp_folder folder;
  // "a" leads to the final state only over an arc of infinite weight.
  auto f = compile_rules("TopRule = a | b;");
  // TropicalWeight::Zero() is infinite in the tropical semiring, so arcs on input label 'a' + 10
  // become impassable while the path for "b" keeps its weight.
  for (fst::StateIterator<fst::StdVectorFst> s(*f); !s.Done(); s.Next()) {
    for (fst::MutableArcIterator<fst::StdVectorFst> a(f.get(), s.Value());
         !a.Done(); a.Next()) {
      fst::StdArc arc = a.Value();
      if (arc.ilabel == 'a' + 10) {
        arc.weight = fst::TropicalWeight::Zero();
        a.SetValue(arc);
      }
    }
  }
  const std::string path = folder.path("inf.fst");
  fst_cmp::save_open_fst(path, f);
  // Loading through a file: handle makes the parser use the edited transducer as saved rather than
  // a fresh compile of the rules.
  const auto group = std::make_shared<fst_group>("file:" + path);
  EXPECT_EQ(parse(group, "a"), "[]");
  EXPECT_EQ(parse(group, "b"),
            "[{\"Input\":\"b\", \"NLParse\":{}, \"heuristic_score\":2, \"index\":0}]");
}

TEST_F(ParserTest, LongSentencesAndRepeatedParses) {
  const auto group = grammar("TopRule = +(a {n += 'a'});\n");
  std::string sentence;
  for (int i = 0; i < 8000; ++i) sentence += "a ";  // near MAX_SENTENCE_BYTES
  parsing_params_t params;
  parser p(group, params);
  // One parser parses the same sentence twice, and the second round must begin exactly like the
  // first.
  for (int round = 0; round < 2; ++round) {
    std::ostringstream out;
    p.parse_sentence(sentence)->get_json_result(out, true);
    EXPECT_EQ(out.str().substr(0, 20), "[{\"Input\":\"a a a a a");
  }
  std::ostringstream none;
  // Appending "b" makes the last word "b", for which the grammar has no path, so the result is
  // empty.
  p.parse_sentence(sentence + "b")->get_json_result(none, true);
  EXPECT_EQ(none.str(), "[]");
}

TEST_F(ParserTest, ParallelGrammarsMergeByScoreEarlierFirstOnATie) {
  const auto lights = grammar("TopRule = lights on {device = 'lights'};\n");
  const auto any_on = grammar("TopRule = lights on {any = 'on'};\n");
  const auto heavy = grammar("TopRule = lights on ~1 {heavy = 'yes'};\n");
  parsing_params_t params;
  // The index in the output is the grammar's place in this list; entries sort by score, highest
  // first, equal scores keep list order (lights at 1 before any_on at 2), and heavy scores 10
  // tokens minus 1 = 9.
  parsers_in_parallel parallel({heavy, lights, any_on}, params);
  std::ostringstream out;
  parallel.parse_sentence("lights on")->get_json_result(out, true);
  EXPECT_EQ(out.str(),
            "[{\"Input\":\"lights on\", \"NLParse\":{\"device\":\"lights\"}, "
            "\"heuristic_score\":10, \"index\":1}, "
            "{\"Input\":\"lights on\", \"NLParse\":{\"any\":\"on\"}, "
            "\"heuristic_score\":10, \"index\":2}, "
            "{\"Input\":\"lights on\", \"NLParse\":{\"heavy\":\"yes\"}, "
            "\"heuristic_score\":9, \"index\":0}]");
}

TEST_F(ParserTest, BadOptionsAndGrammarListsAreRefused) {
  const auto group = grammar("TopRule = a;\n");
  // Both constructors check max_states and give the same message for zero and for a negative
  // value.
  for (int max_states : {0, -1}) {
    SCOPED_TRACE(max_states);
    parsing_params_t params;
    params.max_states = max_states;
    const std::string expected =
        value_error("Expecting max_states to be at least 1, but it is:" +
                    std::to_string(max_states)).what();
    EXPECT_EQ(error_of([&] { parser p(group, params); }), expected);
    EXPECT_EQ(error_of([&] { parsers_in_parallel p({group}, params); }), expected);
  }
  // An empty grammar list is refused when parsers_in_parallel is built.
  EXPECT_EQ(error_of([] { parsers_in_parallel p({}, parsing_params_t()); }),
            value_error(std::string("Expecting number of fsts to be greater than "
                                    "zero when creating parses_in_parallel")).what());
}

}  // namespace
