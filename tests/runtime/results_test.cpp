// Parse results: recording and reading back paths, choosing the best final
// position, scoring, the three written forms and merging.  Results are
// built by hand through the recording interface, without a parser.
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "parsing_node_info.h"
#include "result.h"
#include "result_fst.h"
#include "script_engine_double.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using script_engine_test::library_error_of;
using script_engine_test::script_engine_double;

// One arc of the result: the input symbol read and the output symbol written.
struct step_t {
  std::string in;
  std::string out;
};

// The steps of a sentence's words as the parser reads them: each byte
// echoed with "C:", each word followed by a space.
std::vector<step_t> word_steps(const std::string& words) {
  std::vector<step_t> steps;
  // Each word gives one step per byte plus one for the space; "turn" then "on" make 5 + 3 = 8
  // steps.
  for (char byte : words) steps.push_back({std::string(1, byte), "C:" + std::string(1, byte)});
  steps.push_back({" ", "C: "});
  return steps;
}

// Takes `a` by value, so the caller's vector is not changed.
std::vector<step_t> operator+(std::vector<step_t> a, const std::vector<step_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A path ending at a final position: its steps, the position's weight and
// the final weight there.
struct final_path_t {
  // Key of the position in the node map; paths given the same node overwrite one another.
  generic_node_t node;
  std::vector<step_t> steps;
  // Weight of the position, which lowers the score one for one.
  double weight;
  // Added to `weight` before ranking and scoring.
  double final_weight = 0.0;
};

// Records each path as its own chain from the final state and returns the
// map of their (final) positions.
std::shared_ptr<parsing_node_map_t> record(result_fst& r,
                                           const std::vector<final_path_t>& paths) {
  auto nodes = std::make_shared<parsing_node_map_t>();
  for (const final_path_t& path : paths) {
    // Each chain starts at the final state, and every new state is added one step further from it,
    // so the last state returned is the far end that result_state points to.
    int state = r.get_final_state();
    for (const step_t& step : path.steps)
      state = r.add_state_and_arc_to_result_fst(step.in, step.out, state);
    parsing_node_info_t info;
    info.weight = path.weight;
    // The arc count must equal the chain's length, or reading the path back fails.
    info.num_arcs = static_cast<int32_t>(path.steps.size());
    info.is_final = true;
    info.result_state = state;
    info.final_weight = path.final_weight;
    (*nodes)[path.node] = info;
  }
  return nodes;
}

std::shared_ptr<result_fst> finished(const std::vector<final_path_t>& paths,
                                     parsing_params_t params = {}) {
  auto r = std::make_shared<result_fst>();
  // Parameters are set before processing, because the engine mode and the engine are used during
  // process_result.
  r->set_parsing_params(params);
  r->process_result(record(*r, paths));
  return r;
}

std::string json_of(const result_base& r, bool only_exported = true) {
  // The result's writers write to a stream; these helpers return what they wrote as a string so it
  // can be compared.
  std::ostringstream out;
  r.get_json_result(out, only_exported);
  return out.str();
}
std::string tsv_of(const result_base& r, bool only_exported = true) {
  std::ostringstream out;
  r.get_tsv_result(out, only_exported);
  return out.str();
}
std::string online_of(const result_base& r, bool only_exported = true) {
  std::ostringstream out;
  r.get_online_result(out, only_exported);
  return out.str();
}

// A step that reads nothing (ε) but emits a statement; it adds no input text and does not count
// toward the score.
const std::vector<step_t> kCommandOn = {{"ε", "N:{} command = 'on'"}};

TEST(ResultTest, ScoredMatchInAllThreeForms) {
  // "turn on": 8 bytes with the spaces, weight 2.5.
  auto r = finished({{{0, 7}, word_steps("turn") + word_steps("on") + kCommandOn, 2.5}});
  EXPECT_EQ(json_of(*r),
            R"([{"Input":"turn on", "NLParse":{"command":"on"}, )"
            R"("heuristic_score":5.5, "index":0}])");
  EXPECT_EQ(tsv_of(*r),
            "turn on\t\"command\":\"on\" \"heuristic_score\":5.5 \"index\":0");
  EXPECT_EQ(online_of(*r),
            "--------------------\n"
            "Full Sentence Parse:\n"
            "Input:turn on\n"
            "NLParse:\"command\":\"on\"\n"
            "heuristic_score:5.5 index:0\n"
            "\n");

  auto unweighted = finished({{{0, 7}, word_steps("turn") + word_steps("on"), 0.0}});
  // With no weight, the score is just the count of the 8 byte steps.
  EXPECT_EQ(json_of(*unweighted),
            R"([{"Input":"turn on", "NLParse":{}, "heuristic_score":8, "index":0}])");

  // The final weight where the path ends counts as much as its arcs.
  auto final_weight = finished({{{0, 7}, word_steps("turn") + word_steps("on"), 1.0, 1.5}});
  // 8 − 1.0 − 1.5 = 5.5.
  EXPECT_EQ(json_of(*final_weight),
            R"([{"Input":"turn on", "NLParse":{}, "heuristic_score":5.5, "index":0}])");
}

TEST(ResultTest, ScoresAreWrittenWithSixSignificantDigits) {
  struct score_case {
    double weight;  // of a path without steps: the score is -weight
    std::string written;
  };
  // The score is written in six significant digits, the way printf's %g writes it: 16.123456
  // becomes 16.1235, and 0.000025 becomes 2.5e-05.
  const std::vector<score_case> cases = {
      {-17.0, "17"},        {-5.5, "5.5"},      {-16.123456, "16.1235"},
      {-0.000025, "2.5e-05"}, {0.5, "-0.5"},   {-1234567.0, "1.23457e+06"},
  };
  for (const score_case& c : cases) {
    SCOPED_TRACE(c.written);
    auto r = finished({{{0, 1}, {}, c.weight}});
    EXPECT_EQ(json_of(*r), R"([{"Input":"", "NLParse":{}, "heuristic_score":)" +
                               c.written + R"(, "index":0}])");
  }
}

TEST(ResultTest, NoFinalPositionGivesNoEntry) {
  auto r = std::make_shared<result_fst>();
  // Marking the only position as not final leaves nothing to choose, so JSON writes an empty list
  // while the TSV and online forms write nothing.
  auto nodes = record(*r, {{{0, 3}, word_steps("a"), 0.0}});
  (*nodes)[{0, 3}].is_final = false;
  r->process_result(nodes);
  EXPECT_EQ(json_of(*r), "[]");
  EXPECT_EQ(tsv_of(*r), "");
  EXPECT_EQ(online_of(*r), "");

  auto from_null = std::make_shared<result_fst>();
  // A null map is accepted and gives the same empty result.
  from_null->process_result(std::shared_ptr<parsing_node_map_t>());
  EXPECT_EQ(json_of(*from_null), "[]");
}

TEST(ResultTest, BestFinalPositionByTruncatedWeightFirstInNodeOrder) {
  struct rank_case {
    const char* name;
    double first_weight;   // at node (0, 1)
    double second_weight;  // at node (0, 2)
    std::string winner;
    double first_final_weight = 0.0;
  };
  // Weight plus final weight is truncated toward zero before comparing: 1.9 → 1 ties 1.2 → 1, so
  // the first in node order wins; 2.0 → 2 loses to 1.99 → 1; infinity, NaN, 1e30 and 4e9 all
  // saturate to the int32 maximum, so 1e30 and 4e9 tie.
  const std::vector<rank_case> cases = {
      {"1.9 and 1.2 rank equal", 1.9, 1.2, "first"},
      {"-0.9 and 0.9 rank equal", 0.9, -0.9, "first"},
      {"2.0 ranks after 1.99", 2.0, 1.99, "second"},
      {"lower integer part wins", 3.1, 2.9, "second"},
      {"an infinite weight ranks last", INFINITY, 5.0, "second"},
      {"NaN ranks last", NAN, 1e9, "second"},
      {"minus infinity ranks first", 1.0, -INFINITY, "second"},
      {"huge weights saturate", 1e30, 4e9, "first"},
      {"the final weight counts", 0.5, 1.5, "second", 2.0},
      {"weight and final weight truncated as one", 0.5, 1.2, "first", 0.6},
  };
  for (const rank_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = finished({{{0, 1}, word_steps("first"), c.first_weight, c.first_final_weight},
                       {{0, 2}, word_steps("second"), c.second_weight}});
    // The winner is recognised by its Input text in the JSON.
    EXPECT_NE(json_of(*r).find("\"Input\":\"" + c.winner + "\""),
              std::string::npos)
        << json_of(*r);
  }
}

// The first of the lowest truncated weight is taken however many final
// positions there are.
TEST(ResultTest, TiesAmongManyFinalPositionsKeepNodeOrder) {
  std::vector<final_path_t> paths;
  for (int i = 0; i < 100; ++i)
    paths.push_back({{i / 10, i % 10}, word_steps("p" + std::to_string(i)),
                     i < 3 ? 7.0 : 0.1 + 0.008 * i});
  auto r = finished(paths);
  EXPECT_NE(json_of(*r).find("\"Input\":\"p3\""), std::string::npos)
      << json_of(*r);
}

TEST(ResultTest, WeightTruncationSaturates) {
  struct truncation_case {
    double weight;
    int32_t expected;
  };
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  // Values are truncated toward zero and clamped to the int32 range; NaN maps to the maximum so
  // that it ranks last, and 2147483647.5 clamps rather than wrapping.
  const std::vector<truncation_case> cases = {
      {2.9, 2},       {0.9, 0},         {-1.5, -1},         {-0.9, 0},
      {1e30, kMax},   {-1e30, kMin},    {INFINITY, kMax},   {-INFINITY, kMin},
      {NAN, kMax},    {2147483647.5, kMax}, {-2147483648.5, kMin},
      {2147483646.9, 2147483646},
  };
  for (const truncation_case& c : cases) {
    SCOPED_TRACE(c.weight);
    EXPECT_EQ(truncate_weight_to_int32(c.weight), c.expected);
  }
}

// JSON has no infinities: a score that is not finite is written as the
// nearest finite number, NaN as the lowest.
TEST(ResultTest, NonFiniteScoresStayFiniteNumbers) {
  struct score_case {
    double weight;
    std::string written;
  };
  // The score is −weight: a weight of minus infinity gives +infinity, written as the largest
  // double, while +infinity and NaN are both written as the lowest.
  const std::vector<score_case> cases = {
      {-INFINITY, "1.79769e+308"},
      {INFINITY, "-1.79769e+308"},
      {NAN, "-1.79769e+308"},
  };
  for (const score_case& c : cases) {
    SCOPED_TRACE(c.written);
    auto r = finished({{{0, 1}, word_steps("x"), c.weight}});
    const std::string json = json_of(*r);
    EXPECT_EQ(json, R"([{"Input":"x", "NLParse":{}, "heuristic_score":)" +
                        c.written + R"(, "index":0}])");
    // With no variables, TSV still writes the tab and a blank before the score fields.
    EXPECT_EQ(tsv_of(*r), "x\t \"heuristic_score\":" + c.written + " \"index\":0");
  }
}

// A value loses one final blank when written; names are written in order.
TEST(ResultTest, VariablesAreTrimmedOnceFilteredAndWrittenByName) {
  // The bytes between "P:" and "Q:{two} " are "a  ", which trims once to "a "; "b " becomes "b".
  // Input "a  b " loses its final blank, and 5 byte steps with weight 0 score 5.
  auto r = finished({{{0, 1},
                      {{"ε", "P:"}, {"a", "C:a"}, {" ", "C: "}, {" ", "C: "},
                       {"ε", "Q:{two} "},
                       {"ε", "P:"}, {"b", "C:b"}, {" ", "C: "},
                       {"ε", "Q:{one} "},
                       {"ε", "N:{} union_original_fst_name = 'u'"},
                       {"ε", "N:{} _tmp = 'x'"},
                       {"ε", "N:{a} q = '\"\\'"}},
                      0.0}});
  // Exported output drops "_tmp" and the "._parsed" captures; names are listed in byte order, so
  // '_' sorts before 'a', and the quote and backslash in a.q are escaped.
  EXPECT_EQ(json_of(*r, true),
            R"([{"Input":"a  b", "NLParse":{"a.q":"\"\\",)"
            R"("union_original_fst_name":"u"}, "heuristic_score":5, "index":0}])");
  EXPECT_EQ(json_of(*r, false),
            R"([{"Input":"a  b", "NLParse":{"_tmp":"x","a.q":"\"\\",)"
            R"("one._parsed":"b","two._parsed":"a ",)"
            R"("union_original_fst_name":"u"}, "heuristic_score":5, "index":0}])");
  EXPECT_EQ(tsv_of(*r, false),
            "a  b\t\"_tmp\":\"x\" \"a.q\":\"\"\\\" \"one._parsed\":\"b\" "
            "\"two._parsed\":\"a \" \"union_original_fst_name\":\"u\" "
            "\"heuristic_score\":5 \"index\":0");
}

TEST(ResultTest, ExportedNames) {
  struct export_case {
    std::string name;
    bool exported;
  };
  // Only the last dot-separated segment decides: it is hidden when it begins with '_'. "a._b.c"
  // shows that an inner underscore segment does not hide the name, and an empty last segment is
  // exported.
  const std::vector<export_case> cases = {
      {"x", true},        {"a.b", true},         {"a._b.c", true},
      {"_x", false},      {"a._parsed", false},  {"a.b._c", false},
      {"", true},         {"a.", true},          {"._", false},
  };
  for (const export_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result::is_export_variable(c.name), c.exported);
  }
}

TEST(ResultTest, PathWithoutStepsGivesEmptyEntry) {
  // No steps give an empty Input and a score of −0.5.
  auto r = finished({{{0, 1}, {}, 0.5}});
  EXPECT_EQ(json_of(*r),
            R"([{"Input":"", "NLParse":{}, "heuristic_score":-0.5, "index":0}])");
  EXPECT_EQ(online_of(*r),
            "--------------------\nFull Sentence Parse:\nInput:\nNLParse:\n"
            "heuristic_score:-0.5 index:0\n\n");
}

TEST(ResultTest, InterpretationErrorsLeaveNoEntry) {
  auto r = std::make_shared<result_fst>();
  auto nodes = record(*r, {{{0, 1}, {{"ε", "N:{} x = y"}}, 0.0}});
  // y was never set, so interpreting "x = y" throws; the message is compared as the library spells
  // it.
  EXPECT_EQ(library_error_of([&] { r->process_result(nodes); }),
            uninitialized_nl_variable(
                "Uninitialied or undefined variable:y, in context: , in nl "
                "statement:{} x = y")
                .what());
  // The failed interpretation leaves no partial entry behind.
  EXPECT_EQ(json_of(*r), "[]");
}

TEST(ResultTest, ScriptEngineModeKeepsTheEngineAnswer) {
  // In engine mode, the engine's JSON answer becomes NLParse as it is, so "_hidden" stays even
  // when only exported names are asked for.
  script_engine_double engine(R"({"name":"bob", "_hidden":"x"})");
  parsing_params_t params;
  params.use_v8 = true;
  params.engine = &engine;
  auto r = finished({{{0, 1},
                      {{"ε", "P:"}, {"b", "C:b"}, {"ε", "Q:{who} "},
                       {"ε", "N:{} name = who._parsed"}, {" ", "C: "}},
                      1.0}},
                    params);
  ASSERT_EQ(engine.scripts().size(), 1u);
  // The capture becomes a function object that pushes itself onto ParsedVarStack; the trailing
  // space step comes after the capture closes and is not part of who._parsed.
  EXPECT_EQ(engine.scripts()[0],
            "this.who = new Object();\n"
            "this.who.RunFunction = function() {\n"
            "ParsedVarStack.push(this);\n"
            "this._parsed = '';\n"
            "ParsedVarStack.slice(-1)[0]._parsed += 'b';\n"
            "if (ParsedVarStack.length > 1) {\n"
            "ParsedVarStack.slice(-2)[0]._parsed += "
            "ParsedVarStack.slice(-1)[0]._parsed;\n\n}\n"
            "ParsedVarStack.pop();\n"
            "};\n"
            "this.who.RunFunction();\n"
            "name=this.who._parsed;\n");
  const std::string expected =
      R"([{"Input":"b", "NLParse":{"name":"bob", "_hidden":"x"}, )"
      R"("heuristic_score":1, "index":0}])";
  EXPECT_EQ(json_of(*r, true), expected);
  EXPECT_EQ(json_of(*r, false), expected);
}

TEST(ResultTest, ScriptEngineFailuresAreErrorsNotEntries) {
  struct engine_case {
    const char* name;
    bool with_engine;
    std::string answer;
    std::string error;
  };
  // Each failure, whether no engine, an empty answer or an answer that is not a JSON object,
  // raises an error and leaves the result without entries.
  const std::vector<engine_case> cases = {
      {"no engine", false, "{}",
       value_error("No script engine given to run the program of a parse").what()},
      {"empty answer", true, "",
       value_error("Script engine returned an empty result").what()},
      {"answer not JSON", true, "oops",
       value_error("Script engine returned a result that is not a JSON "
                   "object:oops").what()},
  };
  for (const engine_case& c : cases) {
    SCOPED_TRACE(c.name);
    script_engine_double engine(c.answer);
    parsing_params_t params;
    params.use_v8 = true;
    params.engine = c.with_engine ? &engine : nullptr;
    auto r = std::make_shared<result_fst>();
    r->set_parsing_params(params);
    auto nodes = record(*r, {{{0, 1}, word_steps("a"), 0.0}});
    EXPECT_EQ(library_error_of([&] { r->process_result(nodes); }), c.error);
    EXPECT_EQ(json_of(*r), "[]");
  }
}

TEST(ResultFstTest, RecordingRefusesStepsOffTheChains) {
  result_fst r;
  const std::string error =
      fst_exception("fst exception while in add_state_and_arc_to_result_fst").what();
  // Only the final state or the far end of a chain already recorded may be extended; state 0, a
  // state not yet made (2) and −1 are refused.
  EXPECT_EQ(library_error_of([&] { r.add_state_and_arc_to_result_fst("a", "C:a", 0); }), error);
  EXPECT_EQ(library_error_of([&] { r.add_state_and_arc_to_result_fst("a", "C:a", 2); }), error);
  EXPECT_EQ(library_error_of([&] { r.add_state_and_arc_to_result_fst("a", "C:a", -1); }), error);
  const int s = r.add_state_and_arc_to_result_fst("a", "C:a", r.get_final_state());
  // The first added state is 2, and each later one takes the next number.
  EXPECT_EQ(s, 2);
  EXPECT_EQ(r.add_state_and_arc_to_result_fst("b", "C:b", s), 3);
}

// Paths long enough to cross the blocks the steps are kept in (a small
// first block, then large ones), recorded beside a second chain whose steps
// interleave with theirs, read back whole.
TEST(ResultFstTest, LongPathsReadBackAcrossStepBlocks) {
  // Lengths sit on and around the step-block boundaries at 1024 and 1024 + 65536, plus one well
  // past both.
  for (int length : {1, 1023, 1024, 1025, 1024 + 65536, 1024 + 65536 + 1, 200000}) {
    SCOPED_TRACE(length);
    result_fst r;
    int state = r.get_final_state();
    int other = r.get_final_state();
    std::string expected;
    for (int i = 0; i < length; ++i) {
      const std::string byte(1, static_cast<char>('a' + i % 26));
      expected += byte;
      state = r.add_state_and_arc_to_result_fst(byte, "C:" + byte, state);
      // The second chain gets a step on every third byte, so the two chains' states interleave in
      // numbering and it ends with (length + 2) / 3 steps.
      if (i % 3 == 0) other = r.add_state_and_arc_to_result_fst("z", "C:z", other);
    }
    parsing_node_map_t nodes;
    nodes[{0, 1}] = {0.0, length, true, state, 0.0};
    // Weight 5 truncates above the first chain's 0, so the long chain is the one written, with a
    // score equal to its length.
    nodes[{0, 2}] = {5.0, (length + 2) / 3, true, other, 0.0};
    r.process_result(nodes);
    std::ostringstream out;
    r.get_json_result(out, true);
    EXPECT_EQ(out.str(), R"([{"Input":")" + expected + R"(", "NLParse":{}, "heuristic_score":)" +
                             std::to_string(length) + R"(, "index":0}])");
  }
}

// A small transducer in the result's shape: final state 1, chain
// 4 -> 3 -> 2 -> 1 spelling x y z, and state 5 leading to the start (0).
std::shared_ptr<fst::StdVectorFst> chain_fst() {
  auto f = std::make_shared<fst::StdVectorFst>();
  fst::SymbolTable isyms, osyms;
  // Symbol ids follow insertion order: ε = 0, x = 1, y = 2, z = 3, and the output table matches
  // them with the "C:" prefix.
  for (const char* text : {"ε", "x", "y", "z"}) {
    isyms.AddSymbol(text);
    osyms.AddSymbol(std::string("C:") + text);
  }
  for (int i = 0; i < 6; ++i) f->AddState();
  f->SetStart(0);
  f->SetFinal(1, fst::TropicalWeight::One());
  f->AddArc(2, fst::StdArc(1, 1, 0, 1));
  f->AddArc(3, fst::StdArc(2, 2, 0, 2));
  f->AddArc(4, fst::StdArc(3, 3, 0, 3));
  f->AddArc(5, fst::StdArc(1, 1, 0, 0));
  f->SetInputSymbols(&isyms);
  f->SetOutputSymbols(&osyms);
  return f;
}

TEST(ResultFstTest, ReadingAPathBackNeverWritesOutOfBounds) {
  const auto f = chain_fst();
  const std::string error =
      fst_exception("fst exception while in get_symbols_from_result_fst").what();
  struct read_case {
    const char* name;
    int state;
    size_t outs_size;
    size_t ins_size;
    std::vector<std::string> outs;  // when no error
    std::string error;
  };
  // Reading fills the lists from the back, so the first label met (z, from state 4) lands last and
  // the steps come out in recording order; a chain shorter than the lists leaves the front slots
  // empty. A chain longer than the lists, mismatched lists, state 9 (only 0 to 5 exist), −1, and
  // state 5, which leads to start state 0 rather than the final state, are all refused.
  const std::vector<read_case> cases = {
      {"exact length", 4, 3, 3, {"C:x", "C:y", "C:z"}, ""},
      {"shorter chain leaves the front", 3, 3, 3, {"", "C:x", "C:y"}, ""},
      {"nothing asked", 4, 0, 0, {}, ""},
      {"chain longer than the lists", 4, 2, 2, {}, error},
      {"lists of different lengths", 4, 3, 2, {}, error},
      {"state out of range", 9, 1, 1, {}, error},
      {"negative state", -1, 1, 1, {}, error},
      {"chain that does not reach the final state", 5, 3, 3, {}, error},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> outs(c.outs_size), ins(c.ins_size);
    EXPECT_EQ(library_error_of([&] {
                result_fst::get_symbols_from_result_fst(f, c.state, outs, ins);
              }),
              c.error);
    if (c.error.empty()) EXPECT_EQ(outs, c.outs);
  }
}

TEST(ResultFstTest, ArcCountThatDoesNotFitTheChainIsAnError) {
  const std::string error =
      fst_exception("fst exception while in get_symbols_from_result_fst").what();
  // The chain for "ab" has 3 steps; a negative count, a smaller one and counts far beyond the
  // states recorded all raise and leave no entry.
  for (int32_t num_arcs : {-1, 1, 1000000, std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(num_arcs);
    auto r = std::make_shared<result_fst>();
    auto nodes = record(*r, {{{0, 1}, word_steps("ab"), 0.0}});
    (*nodes)[{0, 1}].num_arcs = num_arcs;
    EXPECT_EQ(library_error_of([&] { r->process_result(nodes); }), error);
    EXPECT_EQ(json_of(*r), "[]");
  }
}

// Each result holds the entry of one grammar (or none); the merge lists
// them by descending score, the earlier grammar first on a tie.
TEST(ResultMergeTest, OrdersByScoreEarlierGrammarFirstOnTie) {
  auto no_match = [] { return finished({}); };
  auto match = [](const std::string& word, double score) {
    // "w " is two bytes; the weight makes the score.
    return finished({{{0, 1}, word_steps(word), 2.0 - score}});
  };
  parsing_params_t params;

  // Index is the grammar's position in the list, so the only match reports index 2.
  auto only_third = result::concatenate_results(
      {no_match(), no_match(), match("c", 3)}, params);
  EXPECT_EQ(json_of(*only_third),
            R"([{"Input":"c", "NLParse":{}, "heuristic_score":3, "index":2}])");

  auto all = result::concatenate_results(
      {match("a", 3), match("b", 7), match("c", 7)}, params);
  // b and c tie at 7, so b, from the earlier grammar, comes first; a, at 3, comes last.
  EXPECT_EQ(json_of(*all),
            R"([{"Input":"b", "NLParse":{}, "heuristic_score":7, "index":1}, )"
            R"({"Input":"c", "NLParse":{}, "heuristic_score":7, "index":2}, )"
            R"({"Input":"a", "NLParse":{}, "heuristic_score":3, "index":0}])");
  // TSV joins the entries with tabs.
  EXPECT_EQ(tsv_of(*all),
            "b\t \"heuristic_score\":7 \"index\":1\t"
            "c\t \"heuristic_score\":7 \"index\":2\t"
            "a\t \"heuristic_score\":3 \"index\":0");

  auto tie = result::concatenate_results({match("x", 5), match("y", 5)}, params);
  EXPECT_EQ(json_of(*tie),
            R"([{"Input":"x", "NLParse":{}, "heuristic_score":5, "index":0}, )"
            R"({"Input":"y", "NLParse":{}, "heuristic_score":5, "index":1}])");

  // An empty list merges to an empty JSON list.
  EXPECT_EQ(json_of(*result::concatenate_results({}, params)), "[]");
}

TEST(ResultMergeTest, MergesScriptEngineResultsAndRefusesMixedModes) {
  script_engine_double engine(R"({"g":"one"})");
  parsing_params_t v8;
  v8.use_v8 = true;
  v8.engine = &engine;
  auto first = finished({{{0, 1}, word_steps("a"), 0.0}}, v8);
  // The answer is changed between the two results, so each keeps the engine answer it was given
  // when processed.
  engine.set_answer(R"({"g":"two"})");
  auto second = finished({{{0, 1}, word_steps("a"), -1.0}}, v8);
  auto merged = result::concatenate_results({first, second}, v8);
  // Scores: 2 byte steps − 0 = 2, and 2 − (−1) = 3, so the second result is listed first.
  EXPECT_EQ(json_of(*merged),
            R"([{"Input":"a", "NLParse":{"g":"two"}, "heuristic_score":3, "index":1}, )"
            R"({"Input":"a", "NLParse":{"g":"one"}, "heuristic_score":2, "index":0}])");

  // Default parameters select the built-in mode, and merging is refused whenever a result's mode
  // differs from the merge's.
  parsing_params_t builtin;
  const std::string mixed =
      value_error("Results made in different interpretation modes cannot be merged").what();
  EXPECT_EQ(library_error_of([&] { result::concatenate_results({first}, builtin); }), mixed);
  auto builtin_result = finished({{{0, 1}, word_steps("a"), 0.0}});
  EXPECT_EQ(library_error_of([&] { result::concatenate_results({builtin_result}, v8); }), mixed);
  // A result without entries can be merged in either mode.
  EXPECT_EQ(json_of(*result::concatenate_results({finished({})}, v8)), "[]");

  // A result_base written outside the library cannot be merged, even if its writers do nothing.
  struct foreign_result : result_base {
    void get_json_result(std::ostream&, bool) const override {}
    void get_tsv_result(std::ostream&, bool) const override {}
    void get_online_result(std::ostream&, bool) const override {}
  };
  EXPECT_EQ(library_error_of([&] {
              result::concatenate_results({std::make_shared<foreign_result>()}, builtin);
            }),
            value_error("Only results made by the library can be merged").what());
}

}  // namespace
