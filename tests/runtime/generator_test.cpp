#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include "fst_cache.h"
#include "fst_group.h"
#include "fst_paths.h"
#include "parser.h"
#include "random_generator.h"
#include "runtime_test_util.h"
#include "thorough_generator.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using namespace runtime_test;

std::string json_of(const result_base& r) {
  std::ostringstream out;
  r.get_json_result(out, true);
  return out.str();
}

// The "Input" of the only entry of a result.
std::string sentence_of(const result_base& r) {
  const std::string json = json_of(r);
  Poco::JSON::Parser reader;
  auto entries = reader.parse(json).extract<Poco::JSON::Array::Ptr>();
  EXPECT_EQ(entries->size(), 1u) << json;
  if (entries->size() != 1) return "<" + json + ">";
  return entries->getObject(0)->getValue<std::string>("Input");
}

// Every sentence that the generator gives, in order; fails the test when it
// gives more than `limit`.
std::vector<std::string> all_sentences(sentence_generator_base& g, size_t limit = 1000) {
  std::vector<std::string> sentences;
  while (auto r = g.generate_sentence()) {
    sentences.push_back(sentence_of(*r));
    if (sentences.size() > limit) {
      ADD_FAILURE() << "more than " << limit << " sentences";
      break;
    }
  }
  return sentences;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Hand-built grammars: state 0 starts; "a" and "ab" as byte paths.
test_fst_spec_t a_and_ab() {
  test_fst_spec_t spec;
  spec.arcs = {{0, 1, "a", "C:a", 0}, {1, 2, "b", "C:b", 0}};
  spec.finals = {{1, 0}, {2, 0}};
  return spec;
}
test_fst_spec_t only_empty() {
  test_fst_spec_t spec;
  spec.finals = {{0, 0}};
  return spec;
}
// "a" leads to a state that is neither final nor has arcs; "b" to a final.
test_fst_spec_t dead_end_beside_b() {
  test_fst_spec_t spec;
  spec.arcs = {{0, 1, "a", "C:a", 0}, {0, 2, "b", "C:b", 0}};
  spec.finals = {{2, 0}};
  return spec;
}
// A cycle 0 -a-> 1 -b-> 0, an exit 1 -c-> 2, and a loop at the final 2.
test_fst_spec_t cycle_with_exit() {
  test_fst_spec_t spec;
  spec.arcs = {{0, 1, "a", "C:a", 0},
               {1, 0, "b", "C:b", 0},
               {1, 2, "c", "C:c", 0},
               {2, 2, "d", "C:d", 0}};
  spec.finals = {{2, 0}};
  return spec;
}

// Each group gets a handle of its own.
class Generators : public store_test {
 protected:
  std::shared_ptr<fst_group> hand_built(const test_fst_spec_t& spec) {
    return store_test::hand_built(spec, "handle:hand" + std::to_string(++counter));
  }
  std::shared_ptr<fst_group> compiled(const std::string& text) {
    return store_test::compiled(text, "handle:g" + std::to_string(++counter));
  }

  int counter = 0;
};

TEST_F(Generators, ThoroughGivesEveryPathOnceThenNothing) {
  struct thorough_case {
    const char* name;
    std::shared_ptr<fst_group> group;
    std::vector<std::string> sentences;  // in the order given
  };
  const std::vector<thorough_case> cases = {
      {"longer path before the final position it passes", hand_built(a_and_ab()),
       {"ab", "a"}},
      {"start final without arcs", hand_built(only_empty()), {""}},
      {"dead end is backtracked", hand_built(dead_end_beside_b()), {"b"}},
  };
  for (const thorough_case& c : cases) {
    SCOPED_TRACE(c.name);
    thorough_generator g(c.group);
    EXPECT_EQ(all_sentences(g), c.sentences);
    for (int again = 0; again < 3; ++again)
      EXPECT_EQ(g.generate_sentence(), nullptr) << "no restart";
    EXPECT_FALSE(g.is_cut_short());
  }
}

// Each generated result is what parsing its sentence gives: same input,
// same meaning, same score.
TEST_F(Generators, ThoroughYieldsExactlyTheGrammarsSentences) {
  auto g = compiled(
      "TopRule = (turn $State) | (stop {halt = 'yes'}) ~1.5;\n"
      "State = on {state = 'on'} | off {state = 'off'} | (up ~0.5);\n");
  thorough_generator generator(g);
  std::vector<std::string> sentences;
  parsing_params_t parsing;
  parser check(g, parsing);
  while (auto r = generator.generate_sentence()) {
    sentences.push_back(sentence_of(*r));
    SCOPED_TRACE(sentences.back());
    EXPECT_EQ(json_of(*r), json_of(*check.parse_sentence(sentences.back())));
  }
  EXPECT_EQ(sorted(sentences),
            (std::vector<std::string>{"stop", "turn off", "turn on", "turn up"}));
  EXPECT_FALSE(generator.is_cut_short());
}

TEST_F(Generators, ThoroughPathsRunThroughLinkedFactoryRules) {
  compile_to_file(kNumRules, factories + "/num.fst");
  auto g = compiled(kTwoCallers);
  thorough_generator generator(g);
  std::vector<std::string> jsons;
  std::vector<std::string> sentences;
  while (auto r = generator.generate_sentence()) {
    jsons.push_back(json_of(*r));
    sentences.push_back(sentence_of(*r));
  }
  EXPECT_EQ(sorted(sentences),
            (std::vector<std::string>{"x one", "x two", "y one", "y two"}));
  EXPECT_EQ(g->num_fsts(), 3) << "one member per calling state";
  for (const std::string& json : jsons) {
    SCOPED_TRACE(json);
    const bool x = json.find("\"Input\":\"x ") != std::string::npos;
    EXPECT_NE(json.find(x ? "\"a\":\"1\"" : "\"b\":\"2\""), std::string::npos);
  }
}

// On grammars with cycles, or factory rules that reach themselves, the
// enumeration gives the paths that pass no position more than twice (up to
// the length cap), so each loop is gone round once, and then ends.
TEST_F(Generators, ThoroughEndsOnCyclicGrammars) {
  compile_to_file("TopRule = $factory:self;", factories + "/self.fst");
  compile_to_file("TopRule = $factory:pong | b;", factories + "/ping.fst");
  compile_to_file("TopRule = $factory:ping;", factories + "/pong.fst");
  struct cyclic_case {
    const char* name;
    std::shared_ptr<fst_group> group;
    thorough_generator_limits_t limits;
    std::set<std::string> sentences;
    int most_members;
  };
  thorough_generator_limits_t short_paths;
  short_paths.max_path_arcs = 21;
  const std::vector<cyclic_case> cases = {
      {"hand-built cycle and final loop", hand_built(cycle_with_exit()), {},
       {"ac", "acd", "abac", "abacd"}, 1},
      {"repeated part of a rule", compiled("TopRule = +(a) b;"), {}, {"a b", "a a b"}, 1},
      // "a a b" would pass the start position three times.
      {"repeated part, optional", compiled("TopRule = *(a) b;"), {}, {"b", "a b"}, 1},
      {"repeated alternatives", compiled("TopRule = *(a | b | c);"), {},
       {"", "a", "b", "c"}, 1},
      {"factory rule that is only itself",
       std::make_shared<fst_group>("factory:self"), {}, {}, MAX_GENERATED_PATH_ARCS + 1},
      {"factory rules reaching each other",
       std::make_shared<fst_group>("factory:ping"), short_paths, {"b"}, 22},
  };
  for (const cyclic_case& c : cases) {
    SCOPED_TRACE(c.name);
    thorough_generator g(c.group, c.limits);
    const std::vector<std::string> given = all_sentences(g);
    EXPECT_EQ(std::set<std::string>(given.begin(), given.end()), c.sentences);
    EXPECT_EQ(g.generate_sentence(), nullptr);
    EXPECT_TRUE(g.is_cut_short());
    EXPECT_LE(c.group->num_fsts(), c.most_members);
  }
}

TEST_F(Generators, ThoroughCallGivesUpAfterItsStepCap) {
  // "abcd" needs five steps: four arcs and the final position.
  test_fst_spec_t chain;
  chain.arcs = {{0, 1, "a", "C:a", 0}, {1, 2, "b", "C:b", 0}, {2, 3, "c", "C:c", 0},
                {3, 4, "d", "C:d", 0}};
  chain.finals = {{4, 0}};
  for (int cap : {4, 5}) {
    SCOPED_TRACE(cap);
    thorough_generator_limits_t limits;
    limits.max_steps_per_sentence = cap;
    thorough_generator g(hand_built(chain), limits);
    EXPECT_EQ(all_sentences(g), cap == 5 ? std::vector<std::string>{"abcd"}
                                         : std::vector<std::string>{});
    EXPECT_EQ(g.is_cut_short(), cap == 4);
    EXPECT_EQ(g.generate_sentence(), nullptr);
  }

  thorough_generator_limits_t bad;
  bad.max_steps_per_sentence = 0;
  EXPECT_THROW(thorough_generator(hand_built(chain), bad), value_error);
  bad = thorough_generator_limits_t();
  bad.max_path_arcs = -1;
  EXPECT_THROW(thorough_generator(hand_built(chain), bad), value_error);
  EXPECT_THROW(thorough_generator(nullptr), value_error);
  EXPECT_THROW(random_generator(nullptr), value_error);
  EXPECT_THROW(random_generator(hand_built(chain), 0), value_error);
}

// An arc of infinite weight is a path the grammar rules out; neither
// generator takes it.
TEST_F(Generators, ArcsOfInfiniteWeightAreNeverTaken) {
  test_fst_spec_t spec;
  spec.arcs = {{0, 1, "a", "C:a", 0}, {0, 1, "b", "C:b", kInfinity},
               {0, 2, "c", "C:c", kInfinity}};
  spec.finals = {{1, 0}};
  auto g = hand_built(spec);
  thorough_generator thorough(g);
  EXPECT_EQ(all_sentences(thorough), std::vector<std::string>{"a"});
  random_generator random(g);
  for (int walk = 0; walk < 100; ++walk)
    ASSERT_EQ(sentence_of(*random.generate_sentence()), "a");
}

// A failing link ends the call and leaves the path where it was: the next
// call meets the same error while the factory rule's file is missing, and
// once the file is saved the walk goes on from where it stopped.
TEST_F(Generators, ThoroughErrorLeavesThePathInPlace) {
  test_fst_spec_t spec;
  spec.arcs = {{0, 1, "a", "C:a", 0},
               {0, 2, "b", "C:b", 0},
               {2, 3, "", "G:factory:late", 0},
               {0, 1, "c", "C:c", 0}};
  spec.finals = {{1, 0}, {3, 0}};
  thorough_generator g(hand_built(spec));
  auto first = g.generate_sentence();
  ASSERT_TRUE(first);
  EXPECT_EQ(sentence_of(*first), "a");
  const std::string missing = error_of([&] { g.generate_sentence(); });
  EXPECT_NE(missing.find("late.fst"), std::string::npos) << missing;
  EXPECT_EQ(error_of([&] { g.generate_sentence(); }), missing);
  compile_to_file("TopRule = m;", factories + "/late.fst");
  EXPECT_EQ(all_sentences(g), (std::vector<std::string>{"bm", "c"}));
}

TEST_F(Generators, RandomWalksGiveSentencesOfTheGrammar) {
  struct random_case {
    const char* name;
    std::shared_ptr<fst_group> group;
    std::set<std::string> sentences;  // empty: too many to list
    bool parsed;  // compiled, so each walk can be checked by parsing it
  };
  compile_to_file(kNumRules, factories + "/num.fst");
  // Final weights stay on states that have arcs leaving them, in the
  // grammar and in the factory rule, and count in each walk's score.
  compile_to_file("TopRule = (one ~1) | (one two ~0.5);", factories + "/heavy.fst");
  const std::vector<random_case> cases = {
      {"a and ab", hand_built(a_and_ab()), {"a", "ab"}, false},
      {"start final without arcs", hand_built(only_empty()), {""}, true},
      {"factory rules", compiled(kTwoCallers), {"x one", "x two", "y one", "y two"}, true},
      {"repeated part", compiled("TopRule = +(a) b;"), {}, true},
      {"final weights", compiled("TopRule = (call $factory:heavy ?(now ~0.25)) | (call ~1.5);"),
       {"call", "call one", "call one now", "call one two", "call one two now"}, true},
  };
  for (const random_case& c : cases) {
    SCOPED_TRACE(c.name);
    random_generator g(c.group);
    parsing_params_t parsing;
    parser check(c.group, parsing);
    std::set<std::string> seen;
    for (int walk = 0; walk < 200; ++walk) {
      auto r = g.generate_sentence();
      ASSERT_NE(r, nullptr);
      const std::string sentence = sentence_of(*r);
      seen.insert(sentence);
      if (c.parsed)
        ASSERT_EQ(json_of(*r), json_of(*check.parse_sentence(sentence))) << sentence;
    }
    if (!c.sentences.empty()) EXPECT_EQ(seen, c.sentences);
    else EXPECT_GT(seen.size(), 1u) << "the loop is taken, and left";
  }
}

TEST_F(Generators, RandomWalkFailsAtADeadEndOrACycleItCannotLeave) {
  test_fst_spec_t dead_end;
  dead_end.arcs = {{0, 1, "a", "C:a", 0}};
  dead_end.finals = {{2, 0}};
  random_generator stuck(hand_built(dead_end));
  EXPECT_EQ(error_of([&] { stuck.generate_sentence(); }),
            arc_index_out_of_range(
                "Random walk found no arc to follow at state 1 of: handle:hand1")
                .what());

  compile_to_file("TopRule = $factory:self;", factories + "/self.fst");
  test_fst_spec_t endless;
  endless.arcs = {{0, 1, "a", "C:a", 0}, {1, 0, "b", "C:b", 0}};
  endless.finals = {{2, 0}};
  const std::vector<std::shared_ptr<fst_group>> cycles = {
      hand_built(endless), std::make_shared<fst_group>("factory:self")};
  for (const auto& group : cycles) {
    random_generator g(group, 50);
    EXPECT_EQ(error_of([&] { g.generate_sentence(); }),
              cyclic_fst("A random walk took more than 50 arcs without stopping at a "
                         "final state; the grammar probably has a cycle it cannot "
                         "leave")
                  .what());
    EXPECT_LE(group->num_fsts(), 52);
  }
}

// The library never seeds rand(): the walks depend only on the state of
// the C library's generator, so after the same seed (srand(1) is the state
// a process starts in) the same walks come again, whichever generator
// objects make them.
TEST_F(Generators, RandomWalksReplayFromTheSameRandState) {
  auto g = compiled("TopRule = (a | b | c | d) (e | f | g | h);");
  auto walks = [](std::vector<std::shared_ptr<random_generator>> generators) {
    std::vector<std::string> sentences;
    for (int walk = 0; walk < 24; ++walk)
      sentences.push_back(
          sentence_of(*generators[walk % generators.size()]->generate_sentence()));
    return sentences;
  };
  std::srand(1);
  const auto first = walks({std::make_shared<random_generator>(g)});
  std::srand(1);
  const auto again = walks({std::make_shared<random_generator>(g),
                            std::make_shared<random_generator>(g)});
  EXPECT_EQ(first, again);
  EXPECT_GT(std::set<std::string>(first.begin(), first.end()).size(), 4u);
}

}  // namespace
