// The search's work budget (MAX_SEARCH_STEPS).
//
// Below the limit a parse must be exactly the search without it; at the
// limit it must fail with the limit's error, never answer [] or a costlier
// way.  Random grammars of the shapes that make the frontier wide (many
// alternatives with an NL return before words they share, wildcards,
// character rules whose positions multiply inside a word) are parsed
// without a limit, which also reports the arcs the search explored, and
// again with limits on both sides of that count; the unlimited search is in
// turn checked against a set-of-positions walk of the group that knows
// nothing of weights, beams or recording: it answers [] exactly where the
// sentence is not accepted.
#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fst_group.h"
#include "parser.h"
#include "parsers_in_parallel.h"
#include "result.h"
#include "runtime_test_util.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using namespace runtime_test;

std::string budget_error(std::size_t bytes, std::size_t limit) {
  return value_error("Sentence of " + std::to_string(bytes) +
                     " bytes needs more search than the limit of " +
                     std::to_string(limit) +
                     " steps (MAX_SEARCH_STEPS, arcs explored in one parse)")
      .what();
}

std::string json_of(const std::shared_ptr<result_base>& r) {
  std::ostringstream out;
  r->get_json_result(out, true);
  return out.str();
}

// The JSON answer of a parse, or the text of its error.
std::string answer(parser& p, const std::string& sentence) {
  std::string json;
  const std::string error = error_of([&] { json = json_of(p.parse_sentence(sentence)); });
  return error.empty() ? json : error;
}

class SearchBudget : public store_test {
 protected:
  // A group over `text`, or null when the compiler refuses it (some random
  // weighted shapes cannot be determinised within its budget).
  std::shared_ptr<fst_group> try_compile(const std::string& text, std::string& uri) {
    uri = "handle:budget" + std::to_string(++counter_);
    std::shared_ptr<fst_group> group;
    if (!error_of([&] { group = compiled(text, uri); }).empty()) return nullptr;
    return group;
  }

 private:
  int counter_ = 0;
};

// A random grammar and sentences for it.  Alternatives share opening words
// and set their own value in an NL return just after them, so that every
// alternative stays alive until the words that tell them apart; their
// middles mix words, wildcards, repetitions, options and character rules,
// some of them weighted.
class random_grammar {
 public:
  explicit random_grammar(std::mt19937& random) : random_(random) {
    const int openings = 1 + pick(2);
    const int alternatives = pick(2) ? 129 + pick(200) : 1 + pick(40);
    for (int a = 0; a < alternatives; ++a) {
      std::vector<std::string> items;
      const int opening = pick(openings);
      items.push_back(opening == 0 ? "turn" : "switch");
      if (pick(2)) items.push_back("on");
      items.push_back("{k = '" + std::to_string(a) + "'}");
      const int middle = pick(4);
      for (int i = 0; i < middle; ++i) items.push_back(middle_item());
      // The word that tells this alternative apart, unless it shares it.
      if (pick(4)) items.push_back("n" + std::to_string(pick(alternatives + 1)));
      alternatives_.push_back(items);
    }
    std::ostringstream text;
    text << "TopRule = ";
    for (std::size_t a = 0; a < alternatives_.size(); ++a) {
      text << (a ? " | " : "") << "(";
      for (std::size_t i = 0; i < alternatives_[a].size(); ++i)
        text << (i ? " " : "") << alternatives_[a][i];
      text << ")";
      if (pick(4) == 0) text << " ~" << pick(3) << "." << 25 * pick(4);
    }
    text << ";\n";
    text_ = text.str();
  }

  const std::string& text() const { return text_; }

  // A sentence spelled from one alternative, sometimes with a word changed.
  std::string sentence() {
    const std::vector<std::string>& items = alternatives_[pick(alternatives_.size())];
    std::vector<std::string> words;
    for (const std::string& item : items) spell(item, words);
    if (!words.empty() && pick(4) == 0) words[pick(words.size())] = kWords[pick(kWords.size())];
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
  }

 private:
  static inline const std::vector<std::string> kWords = {"the", "lamp", "a", "ab", "n1",
                                                         "n2", "on", "baa"};

  int pick(std::size_t n) { return static_cast<int>(random_() % n); }

  std::string middle_item() {
    static const std::vector<std::string> items = {
        "the", "lamp", "$w", "*$w", "?$w", "?the", "+lamp", "(the | a)",
        "[*$c a $c $c]", "[a *$c]", "[+(a | b) ?b]", "the ~0.5", "$w ~1.25"};
    return items[pick(items.size())];
  }

  void spell(const std::string& item, std::vector<std::string>& words) {
    if (item[0] == '{') return;
    const std::string bare = item.substr(0, item.find(" ~"));
    if (bare[0] == '[') {
      // Any word of a's and b's: some match the character rule.
      std::string word;
      for (int n = 1 + pick(8); n > 0; --n) word += pick(3) ? 'a' : 'b';
      words.push_back(word);
    } else if (bare == "$w") {
      words.push_back(kWords[pick(kWords.size())]);
    } else if (bare == "*$w") {
      for (int n = pick(3); n > 0; --n) words.push_back(kWords[pick(kWords.size())]);
    } else if (bare == "?$w") {
      if (pick(2)) words.push_back(kWords[pick(kWords.size())]);
    } else if (bare[0] == '?') {
      if (pick(2)) words.push_back(bare.substr(1));
    } else if (bare[0] == '+') {
      for (int n = 1 + pick(2); n > 0; --n) words.push_back(bare.substr(1));
    } else if (bare[0] == '(') {
      words.push_back(pick(2) ? "the" : "a");
    } else {
      words.push_back(bare);
    }
  }

  std::mt19937& random_;
  std::vector<std::vector<std::string>> alternatives_;
  std::string text_;
};

// Limits on both sides of the steps of each parse: at the count and above
// the answer is the unlimited one, below it the parse fails with the
// limit's error; the unlimited search answers [] only where the group does
// not accept the sentence.  Grammars are parsed alone, as a union of two
// and by parsers over two.
TEST_F(SearchBudget, WithinTheLimitTheAnswerIsTheUnlimitedOne) {
  std::mt19937 random(20261215);
  parsing_params_t wide;
  wide.max_states = 1 << 20;
  int grammars = 0, answered = 0, refused = 0, wide_frontiers = 0;
  std::shared_ptr<fst_group> previous;
  std::string previous_uri;
  for (int g = 0; g < 60; ++g) {
    random_grammar made(random);
    SCOPED_TRACE(made.text());
    std::string uri;
    const auto group = try_compile(made.text(), uri);
    if (!group) continue;
    ++grammars;
    std::vector<std::shared_ptr<fst_group>> groups = {group};
    std::shared_ptr<parsers_in_parallel> pair;
    if (previous) {
      groups.push_back(std::make_shared<fst_group>(
          params, std::vector<std::string>{previous_uri, uri},
          "handle:union" + std::to_string(g)));
      pair = std::make_shared<parsers_in_parallel>(
          std::vector<std::shared_ptr<fst_group_base>>{previous, group}, parsing_params_t());
    }
    for (int s = 0; s < 6; ++s) {
      const std::string sentence = made.sentence();
      SCOPED_TRACE(sentence);
      for (std::size_t k = 0; k < groups.size(); ++k) {
        SCOPED_TRACE(k == 0 ? "alone" : "in a union");
        parser unlimited(groups[k], parsing_params_t());
        unlimited.set_search_step_limit(parser::kNoStepLimit);
        const std::string expected = answer(unlimited, sentence);
        const std::size_t steps = unlimited.search_steps();
        ASSERT_EQ(expected.find("Exception"), std::string::npos) << expected;
        if (steps > 128 * 10) ++wide_frontiers;

        parser limited(groups[k], parsing_params_t());
        for (std::size_t limit : {steps, steps + 1 + random() % 100}) {
          limited.set_search_step_limit(limit);
          EXPECT_EQ(answer(limited, sentence), expected) << "limit " << limit;
          EXPECT_EQ(limited.search_steps(), steps);
          ++answered;
        }
        if (steps > 0) {
          for (std::size_t limit : {steps - 1, static_cast<std::size_t>(random() % steps)}) {
            limited.set_search_step_limit(limit);
            EXPECT_EQ(answer(limited, sentence), budget_error(sentence.size(), limit))
                << "limit " << limit;
            ++refused;
          }
          // A refused parse leaves nothing behind for the next one.
          limited.set_search_step_limit(steps);
          EXPECT_EQ(answer(limited, sentence), expected);
        }

        parser beam_off(groups[k], wide);
        beam_off.set_search_step_limit(parser::kNoStepLimit);
        EXPECT_EQ(answer(beam_off, sentence) == "[]", !accepts(*groups[k], sentence));
      }
      if (pair) {
        // Each grammar's answer, merged as the parser over both merges them.
        std::vector<std::shared_ptr<result_base>> results;
        for (const auto& member : {previous, group}) {
          parser unlimited(member, parsing_params_t());
          unlimited.set_search_step_limit(parser::kNoStepLimit);
          results.push_back(unlimited.parse_sentence(sentence));
        }
        EXPECT_EQ(json_of(pair->parse_sentence(sentence)),
                  json_of(result::concatenate_results(results, parsing_params_t())))
            << "parsers over two grammars";
      }
    }
    previous = group;
    previous_uri = uri;
  }
  EXPECT_GT(grammars, 40);
  EXPECT_GT(answered, 500);
  EXPECT_GT(refused, 250);
  EXPECT_GT(wide_frontiers, 20);
}

// The shape the limit is for: every "a" of the word starts a new count, so
// the frontier grows by one position per byte.  Each parse is exactly the
// unlimited one up to its step count, and its error past it; a parser over
// two grammars fails whole when one of them reaches the limit, and both
// parse the next sentence right.
TEST_F(SearchBudget, AWordWhosePositionsMultiply) {
  const auto group = compiled("TopRule = [*$c a $c $c $c $c $c] {x = 'y'};\n",
                              "handle:grows");
  const std::string word(40, 'a');
  parser unlimited(group, parsing_params_t());
  unlimited.set_search_step_limit(parser::kNoStepLimit);
  const std::string expected = answer(unlimited, word);
  EXPECT_EQ(expected, R"([{"Input":")" + word +
                          R"(", "NLParse":{"x":"y"}, "heuristic_score":41, "index":0}])");
  const std::size_t steps = unlimited.search_steps();
  // Seven positions after each byte from the sixth on.
  EXPECT_GT(steps, 7u * 34);

  parser limited(group, parsing_params_t());
  limited.set_search_step_limit(steps);
  EXPECT_EQ(answer(limited, word), expected);
  limited.set_search_step_limit(steps - 1);
  EXPECT_EQ(answer(limited, word), budget_error(40, steps - 1));
  EXPECT_EQ(answer(limited, "abbbbb"),
            R"([{"Input":"abbbbb", "NLParse":{"x":"y"}, "heuristic_score":7, "index":0}])");

  // Past MAX_SEARCH_STEPS itself: 300 counts over a word of 16,383 a's.
  std::string text = "TopRule = [*$c a";
  for (int i = 0; i < 300; ++i) text += " $c";
  const auto many = compiled(text + "] {x = 'z'};\n", "handle:many");
  const auto other = compiled("TopRule = *$w {w = 'any'};\n", "handle:any");
  parsers_in_parallel both({other, many}, parsing_params_t());
  const std::string long_word(16383, 'a');
  EXPECT_EQ(error_of([&] { both.parse_sentence(long_word); }),
            budget_error(16383, MAX_SEARCH_STEPS));
  EXPECT_EQ(json_of(both.parse_sentence("a" + std::string(300, 'b'))),
            R"([{"Input":"a)" + std::string(300, 'b') +
                R"(", "NLParse":{"w":"any"}, "heuristic_score":302, "index":0}, )"
                R"({"Input":"a)" + std::string(300, 'b') +
                R"(", "NLParse":{"x":"z"}, "heuristic_score":302, "index":1}])");
}

}  // namespace
