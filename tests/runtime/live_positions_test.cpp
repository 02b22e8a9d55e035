// The bound on the positions that the search carries from token to token.
//
// A frontier that never grows past the bound must be searched exactly as
// without it: random character-rule grammars and sentences are parsed with
// bounds from 1 up and with the bound out of reach, and wherever the
// largest frontier of the sentence (worked out independently by following
// the group's arcs as sets of positions) is within the bound the answers
// must be the same text.  Past the bound, the cut keeps the lightest
// positions and, among equal weights, the first in node order.
#include <cstddef>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fst_cache.h"
#include "fst_group.h"
#include "parser.h"
#include "runtime_test_util.h"
#include "symbol_codes.h"

using namespace wexanlu;

namespace {

using namespace runtime_test;

const std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

class LivePositionsTest : public ::testing::Test {
 protected:
  void SetUp() override { fst_cache::get_fst_cache().clear_cache(); }
  void TearDown() override { fst_cache::get_fst_cache().clear_cache(); }

  static std::shared_ptr<fst_group> grammar(const std::string& text) {
    static int counter = 0;
    return std::make_shared<fst_group>("handle:live" + std::to_string(++counter),
                                       text, module_params(), "/rules/main.rule");
  }

  static std::shared_ptr<fst_group> hand_built(const test_fst_spec_t& spec) {
    static int counter = 0;
    std::stringstream bytes;
    fst_cmp::dump_fst_to_stream(fst_cmp::fst_ptr(make_test_fst(spec)), bytes);
    return std::make_shared<fst_group>("handle:livehand" + std::to_string(++counter),
                                       bytes);
  }

  static std::string parse(const std::shared_ptr<fst_group>& group,
                           const std::string& sentence, std::size_t bound) {
    parser p(group, parsing_params_t());
    p.set_live_position_bound(bound);
    std::ostringstream out;
    p.parse_sentence(sentence)->get_json_result(out, true);
    return out.str();
  }
};

// The positions a closure leaves: those reachable by ε moves that can read
// a real symbol or are final.
std::set<generic_node_t> after_closure(fst_group& group,
                                       const std::set<generic_node_t>& from) {
  std::set<generic_node_t> kept;
  for (const generic_node_t& node : epsilon_closure(group, from))
    if (!group.only_epsilon_transitions(node)) kept.insert(node);
  return kept;
}

// The most positions that the search, with neither beam nor bound, carries
// from one token to the next while reading the sentence.
std::size_t largest_frontier(fst_group& group, const std::string& sentence) {
  std::set<generic_node_t> current = after_closure(group, {group.start_node()});
  std::size_t largest = current.size();
  std::vector<generic_arc_t> arcs;
  for (const std::string& token : parser::tokenize(sentence)) {
    std::set<generic_node_t> next;
    for (const generic_node_t& node : current) {
      group.match_arc(static_cast<unsigned char>(token[0]) + BYTE_SYMBOL_CODE_START,
                      node, arcs);
      for (const generic_arc_t& arc : arcs) next.insert(arc.next);
    }
    current = after_closure(group, next);
    largest = std::max(largest, current.size());
  }
  return largest;
}

// States 1, 2 and 3 are reached by "a" with the weights `at_a`, and each
// ends the word, with its own meaning, over a blank of weight `at_end`.  The
// cut after "a" sees only the first weights; the answer takes the lightest
// whole path among the positions that survived it.
TEST_F(LivePositionsTest, TheCutKeepsTheLightestThenTheFirstInNodeOrder) {
  struct cut_case {
    const char* name;
    float at_a[3], at_end[3];
    std::size_t bound;
    std::string x;  // the meaning that wins
  };
  const std::vector<cut_case> cases = {
      {"lightest kept though last in node order", {2, 1, 0}, {0, 3, 6}, 1, "3"},
      {"two lightest kept", {2, 0, 1}, {0, 3, 6}, 2, "2"},
      {"equal weights: first in node order", {0, 0, 0}, {6, 3, 0}, 1, "1"},
      {"equal weights, two places", {0, 0, 0}, {6, 3, 0}, 2, "2"},
      {"within the bound nothing is cut", {2, 1, 0}, {0, 3, 6}, 3, "1"},
      {"no bound", {0, 0, 0}, {6, 3, 0}, kUnbounded, "3"},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto group = hand_built(
        {{{0, 1, "a", "", c.at_a[0]}, {0, 2, "a", "", c.at_a[1]},
          {0, 3, "a", "", c.at_a[2]}, {1, 4, " ", "N:{} x = '1'", c.at_end[0]},
          {2, 5, " ", "N:{} x = '2'", c.at_end[1]},
          {3, 6, " ", "N:{} x = '3'", c.at_end[2]}},
         {{4, 0.0f}, {5, 0.0f}, {6, 0.0f}}});
    ASSERT_EQ(largest_frontier(*group, "a"), 3u);
    const std::string json = parse(group, "a", c.bound);
    EXPECT_NE(json.find("\"NLParse\":{\"x\":\"" + c.x + "\"}"), std::string::npos)
        << json;
  }
}

// The shape that needs the bound: every "a" starts a new count of the bytes
// that follow it, so the frontier grows by one position per byte up to the
// length of the pattern.
TEST_F(LivePositionsTest, AGrowingWordIsCutAtTheBound) {
  const auto group = grammar("TopRule = [*$c a $c $c $c $c $c] {x = 'y'};\n");
  const std::string word(40, 'a');
  const std::size_t largest = largest_frontier(*group, word);
  ASSERT_GT(largest, 6u);
  const std::string unbounded = parse(group, word, kUnbounded);
  EXPECT_NE(unbounded, "[]");
  EXPECT_EQ(parse(group, word, largest), unbounded);
  // One place short, the count that reaches the end is the one dropped.
  EXPECT_EQ(parse(group, word, largest - 1), "[]");
  // A word that starts one count only stays small and is found at any bound.
  EXPECT_EQ(largest_frontier(*group, "abbbbb"), 2u);
  EXPECT_EQ(parse(group, "abbbbb", 2), parse(group, "abbbbb", kUnbounded));
  EXPECT_NE(parse(group, "abbbbb", 2), "[]");
}

// A random character-rule grammar over the bytes a and b: alternatives of
// items that overlap ($c with a and b, optional and repeated items), with
// weights, each alternative with its own meaning.
std::string random_grammar(std::mt19937& random) {
  static const std::vector<std::string> items = {
      "a", "b", "$c", "?a", "?b", "*$c", "?$c", "+a", "(a | b)", "(a | $c)", "+$c"};
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::ostringstream text;
  text << "TopRule = ";
  const int alternatives = 1 + pick(3);
  for (int alt = 0; alt < alternatives; ++alt) {
    if (alt) text << " | ";
    text << "([";
    const int length = 1 + pick(6);
    for (int i = 0; i < length; ++i) {
      text << (i ? " " : "") << items[pick(static_cast<int>(items.size()))];
      if (pick(4) == 0) text << " ~" << pick(3) << "." << pick(10);
    }
    text << "]";
    if (pick(3) == 0) text << " ?[" << items[pick(static_cast<int>(items.size()))] << "]";
    text << ") {x = '" << alt << "'}";
    if (pick(3) == 0) text << " ~" << pick(2) << "." << pick(10);
  }
  text << ";\n";
  return text.str();
}

std::string random_sentence(std::mt19937& random) {
  std::string sentence;
  const int words = 1 + static_cast<int>(random() % 2);
  for (int w = 0; w < words; ++w) {
    if (w) sentence += ' ';
    const int length = 1 + static_cast<int>(random() % 10);
    for (int i = 0; i < length; ++i) sentence += (random() % 3 == 0) ? 'b' : 'a';
  }
  return sentence;
}

TEST_F(LivePositionsTest, AnswersWithinTheBoundAreTheUnboundedAnswers) {
  std::mt19937 random(20240611);
  const std::vector<std::size_t> bounds = {1, 2, 3, 5, 8, 13};
  int compiled = 0, within = 0, beyond = 0, beyond_changed = 0;
  for (int g = 0; g < 24; ++g) {
    const std::string text = random_grammar(random);
    SCOPED_TRACE(text);
    // Some weighted shapes cannot be determinised; those are skipped.
    std::shared_ptr<fst_group> group;
    if (!error_of([&] { group = grammar(text); }).empty()) continue;
    ++compiled;
    for (int s = 0; s < 8; ++s) {
      const std::string sentence = random_sentence(random);
      SCOPED_TRACE(sentence);
      const std::size_t largest = largest_frontier(*group, sentence);
      const std::string unbounded = parse(group, sentence, kUnbounded);
      for (std::size_t bound : bounds) {
        const std::string bounded = parse(group, sentence, bound);
        if (largest <= bound) {
          ++within;
          EXPECT_EQ(bounded, unbounded) << "bound " << bound << ", largest frontier "
                                        << largest;
        } else {
          ++beyond;
          if (bounded != unbounded) ++beyond_changed;
        }
      }
    }
  }
  EXPECT_GT(compiled, 18);
  // Both sides of the bound were tried, and past it the cut changed
  // answers, so the comparison is not empty on either side.
  EXPECT_GT(within, 500);
  EXPECT_GT(beyond, 150);
  EXPECT_GT(beyond_changed, 20);
}

TEST_F(LivePositionsTest, ABoundOfZeroIsRefused) {
  const auto group = grammar("TopRule = a;\n");
  parser p(group, parsing_params_t());
  EXPECT_EQ(error_of([&] { p.set_live_position_bound(0); }),
            value_error(std::string("Expecting a bound of at least 1 live position"))
                .what());
}

}  // namespace
