/*
 * Exercises the public entry points for compiling, storing, loading, parsing and generating
 * against a store of grammars that the whole process shares. The fixture clears that store before
 * and after each test and resets the factory rule path, because both are static state that would
 * otherwise leak between tests. stored() reads how many grammars the store holds, so a test can
 * check exactly what each call added, removed or left untouched.
 */
#include <fst/util.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime_test_util.h"
#include "script_engine_double.h"
#include "word_lists.h"
#include "wexanluapi/exceptions.h"
#include "wexanluapi/fst_group_base.h"
#include "wexanluapi/sentence_generator_base.h"
#include "wexanluapi/sentence_parser_base.h"
#include "wexanluapi/v8_engine.h"

using namespace wexanlu;

namespace {

using runtime_test::error_of;
using runtime_test::temp_folder;

// A small grammar with one two-way choice, used wherever a test just needs a working grammar;
// "turn on" parses to State.state "on" with it.
const char* const kLights =
    "TopRule = turn ($State);\n"
    "State = on {state = 'on'} | off {state = 'off'};\n";

// Counts the grammars held in memory, as reported by get_cache_stats.
int stored() {
  cache_stats_t stats;
  fst_group_base::get_cache_stats(stats);
  return stats.num_fsts_in_mem;
}

// Renders a result as the JSON text the expectations compare against; r must not be null.
std::string json_of(const std::shared_ptr<result_base>& r) {
  std::ostringstream out;
  r->get_json_result(out, true);
  return out.str();
}

class EntryPoints : public ::testing::Test {
 protected:
  // Clearing before each test as well as after it keeps a grammar stored by earlier code from
  // skewing the counts.
  void SetUp() override { fst_group_base::clear_cache(); }
  void TearDown() override {
    fst_group_base::clear_cache();
    // Undoes the factory path that FactoryFolderAndItsList sets, so later tests do not look in a
    // deleted folder.
    fst_group_base::set_factory_rule_path("");
  }

  std::shared_ptr<fst_group_base> compile(const std::string& text, const std::string& uri) {
    return fst_group_base::compile_fst_from_text(params, text, uri, "/rules/main.rule");
  }

  temp_folder folder;
  cmp_params_t params = runtime_test::module_params();
};

TEST_F(EntryPoints, GrammarsAndTheStore) {
  auto a = compile(kLights, "handle:a");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(fst_group_base::is_in_cache("handle:a"));

  std::stringstream bytes;
  a->dump_fst_to_stream(bytes);
  auto b = fst_group_base::read_fst_from_stream(bytes, "handle:b");
  ASSERT_NE(b, nullptr);
  std::stringstream again;
  b->dump_fst_to_stream(again);
  // Reading back a dump and dumping it again must give the same bytes, so a read under a new name
  // loses nothing that a dump writes.
  EXPECT_EQ(again.str(), bytes.str());

  auto both = fst_group_base::fst_union(params, {"handle:a", "handle:b"}, "both");
  ASSERT_NE(both, nullptr);
  EXPECT_TRUE(fst_group_base::is_in_cache("both"));
  // Three grammars: handle:a, handle:b and their union under "both".
  EXPECT_EQ(stored(), 3);

  EXPECT_TRUE(fst_group_base::remove_from_cache("handle:b"));
  // Only the first removal of a name returns true; the second finds nothing to remove.
  EXPECT_FALSE(fst_group_base::remove_from_cache("handle:b"));
  EXPECT_FALSE(fst_group_base::is_in_cache("handle:b"));
  EXPECT_EQ(stored(), 2);

  // Failures create nothing and store nothing.
  EXPECT_THROW(compile(kLights, "file:/tmp/x.fst"), rule_syntax_error);
  EXPECT_THROW(fst_group_base::read_open_fst_from_uri("handle:never"), rule_syntax_error);
  EXPECT_THROW(fst_group_base::fst_union(params, {}, "none"), value_error);
  // The count is unchanged after the three failures, which shows none of them stored anything.
  EXPECT_EQ(stored(), 2);

  fst_group_base::clear_cache();
  EXPECT_EQ(stored(), 0);
}

TEST_F(EntryPoints, FactoryFolderAndItsList) {
  const std::string factories = folder.folder("factory_rules");
  runtime_test::compile_to_file("TopRule = one | two;", factories + "/num.fst");
  folder.write("factory_rules/factory_list.txt", "factory:num\n");
  // The path is set only after num.fst and factory_list.txt have been written into the folder.
  fst_group_base::set_factory_rule_path(factories);

  EXPECT_FALSE(fst_group_base::is_in_cache("factory:num"));
  auto num = fst_group_base::read_open_fst_from_uri("factory:num");
  ASSERT_NE(num, nullptr);
  // The first read by uri loads the factory grammar and keeps it in the store.
  EXPECT_TRUE(fst_group_base::is_in_cache("factory:num")) << "loaded and kept";

  fst_group_base::un_load_factories_from_memory();
  EXPECT_FALSE(fst_group_base::is_in_cache("factory:num"));
  // Pre-loading brings back each grammar named in factory_list.txt, which here is just num, so the
  // store holds one.
  fst_group_base::pre_load_factories_in_memory();
  EXPECT_TRUE(fst_group_base::is_in_cache("factory:num"));
  EXPECT_EQ(stored(), 1);
}

TEST_F(EntryPoints, CompilingARuleFile) {
  folder.write("main.rule", "TopRule = $include:colours.rule:Colour;\n");
  folder.write("colours.rule", "Colour = red | blue;\n");
  // The include names colours.rule, written beside main.rule in the same folder, and the compile
  // succeeds.
  auto g = fst_group_base::compile_fst_from_text_file(params, folder.path("main.rule"),
                                                      "handle:file");
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(fst_group_base::is_in_cache("handle:file"));

  const std::string missing = folder.path("missing.rule");
  EXPECT_EQ(error_of([&] {
              fst_group_base::compile_fst_from_text_file(params, missing, "handle:missing");
            }),
            io_exception("Couldn't open file:" + missing + " for reading").what());
  EXPECT_FALSE(fst_group_base::is_in_cache("handle:missing"));
  // Only handle:file is stored; the failed read of the missing file added nothing.
  EXPECT_EQ(stored(), 1);
}

// syntax_check finds what a compile finds, and builds and stores nothing.
TEST_F(EntryPoints, SyntaxCheckThrowsWhatACompileThrows) {
  // One valid grammar, an unclosed bracket, a text with no TopRule, a reference to an undefined
  // rule and an include of a missing file.
  const std::vector<std::string> texts = {
      kLights,
      "TopRule = turn (on | off;\n",
      "Other = a;\n",
      "TopRule = $Missing;\n",
      "TopRule = $include:nowhere.rule:X;\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const int before = stored();
    const std::string checked =
        error_of([&] { fst_group_base::syntax_check(params, text, "/rules/main.rule"); });
    // The syntax check alone must leave the store as it found it.
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(error_of([&] { compile(text, "handle:checked"); }), checked);
    // Clearing is needed because compiling the valid text stores handle:checked, which would
    // change the count the next text starts from.
    fst_group_base::clear_cache();
  }
}

TEST_F(EntryPoints, FstErrorsBecomeNonFatalForGood) {
  FLAGS_fst_error_fatal = true;
  fst_group_base::set_fst_error_behavior();
  EXPECT_FALSE(FLAGS_fst_error_fatal);
  // Calling it again leaves the flag off rather than turning it back on.
  fst_group_base::set_fst_error_behavior();
  EXPECT_FALSE(FLAGS_fst_error_fatal);
}

TEST_F(EntryPoints, StopWordLists) {
  const std::string lists = folder.folder("word_lists");
  folder.write("word_lists/stop_words", "the\nplease\n");
  fst_group_base::set_factory_word_lists_path(lists);
  fst_group_base::load_stop_words("stop_words");
  EXPECT_EQ(*word_lists::get_word_lists()->get_stop_words(),
            (std::unordered_set<std::string>{"the", "please"}));

  cmp_params_t wildcards = params;
  wildcards.stop_word_wildcards = true;
  auto g = fst_group_base::compile_fst_from_text(wildcards, "TopRule = please stop;",
                                                 "handle:polite", "/rules/main.rule");
  parsing_params_t parsing;
  auto p = sentence_parser_base::build_sentence_parser(g, parsing);
  // With stop_word_wildcards on, "would you stop" still gives a non-empty result against a grammar
  // that expects "please stop".
  EXPECT_NE(json_of(p->parse_sentence("would you stop")), "[]");

  EXPECT_THROW(fst_group_base::load_stop_words("absent"), io_exception);
}

TEST_F(EntryPoints, ParsersTakeTheProcessEngineWhenAskedForNone) {
  auto g = compile(kLights, "handle:lights");
  const std::string built_in =
      R"([{"Input":"turn on", "NLParse":{"State.state":"on"}, "heuristic_score":8, "index":0}])";

  parsing_params_t plain;
  auto p = sentence_parser_base::build_sentence_parser(g, plain);
  // Without use_v8, the caller's engine field stays null.
  EXPECT_EQ(plain.engine, nullptr);
  EXPECT_EQ(json_of(p->parse_sentence("turn on")), built_in);

  parsing_params_t scripted;
  scripted.use_v8 = true;
  p = sentence_parser_base::build_sentence_parser(g, scripted);
  EXPECT_EQ(scripted.engine, v8_engine::get_v8_engine()) << "filled into the caller's record";
  // The process engine's answer replaces the NLParse object.
  EXPECT_EQ(json_of(p->parse_sentence("turn on")),
            R"([{"Input":"turn on", "NLParse":{"script_engine":"stand-in"}, )"
            R"("heuristic_score":8, "index":0}])");

  script_engine_test::script_engine_double own("{\"own\":1}");
  parsing_params_t given;
  given.use_v8 = true;
  given.engine = &own;
  p = sentence_parser_base::build_sentence_parser(g, given);
  EXPECT_EQ(given.engine, &own);
  EXPECT_NE(json_of(p->parse_sentence("turn on")).find("{\"own\":1}"), std::string::npos);
  // The engine supplied by the caller ran exactly one script for this parse.
  EXPECT_EQ(own.scripts().size(), 1u);

  parsing_params_t unused;
  unused.engine = &own;
  sentence_parser_base::build_sentence_parser(g, unused);
  // An engine given without use_v8 is left as the caller set it.
  EXPECT_EQ(unused.engine, &own) << "left as given without use_v8";

  EXPECT_THROW(sentence_parser_base::build_sentence_parser(
                   std::shared_ptr<fst_group_base>(), plain),
               value_error);
}

TEST_F(EntryPoints, ParsersOverSeveralGrammars) {
  auto lights = compile(kLights, "handle:lights");
  auto stop = compile("TopRule = turn on {done = 'yes'} ~3;", "handle:stop");
  parsing_params_t params;
  params.use_v8 = true;
  auto p = sentence_parser_base::build_sentence_parser(
      std::vector<std::shared_ptr<fst_group_base>>{stop, lights}, params);
  EXPECT_EQ(params.engine, v8_engine::get_v8_engine());
  // Both grammars answer, and the entry with score 8 comes first; each index matches that
  // grammar's position in the vector, 1 for lights and 0 for stop.
  EXPECT_EQ(json_of(p->parse_sentence("turn on")),
            R"([{"Input":"turn on", "NLParse":{"script_engine":"stand-in"}, )"
            R"("heuristic_score":8, "index":1}, )"
            R"({"Input":"turn on", "NLParse":{"script_engine":"stand-in"}, )"
            R"("heuristic_score":5, "index":0}])");

  parsing_params_t none;
  // An empty vector of grammars is refused with this exact message.
  EXPECT_EQ(error_of([&] {
              sentence_parser_base::build_sentence_parser(
                  std::vector<std::shared_ptr<fst_group_base>>{}, none);
            }),
            value_error(std::string("Expecting number of fsts to be greater than zero "
                                    "when creating parses_in_parallel"))
                .what());
}

// A sentence is refused above MAX_SENTENCE_BYTES, by a parser over one
// grammar and over several alike; at the limit it is parsed.
TEST_F(EntryPoints, SentencesLongerThanTheLimitAreRefused) {
  // msg @= $* accepts any words after "say", so a sentence of any length can match.
  auto g = compile("TopRule = say $msg {m = msg._parsed};\nmsg @= $*;\n",
                   "handle:say");
  parsing_params_t params;
  const std::vector<std::shared_ptr<sentence_parser_base>> parsers = {
      sentence_parser_base::build_sentence_parser(g, params),
      sentence_parser_base::build_sentence_parser(
          std::vector<std::shared_ptr<fst_group_base>>{g, g}, params)};
  std::string at_limit = "say";
  while (at_limit.size() < MAX_SENTENCE_BYTES) at_limit += " a";
  at_limit.resize(MAX_SENTENCE_BYTES);
  for (const auto& p : parsers) {
    const std::string json = json_of(p->parse_sentence(at_limit));
    // rfind with position 0 acts as a starts-with test on the rendered result.
    EXPECT_EQ(json.rfind(R"([{"Input":"say a a )", 0), 0u) << json.substr(0, 40);
    // One byte more, 16385, is refused by both parsers, and the message reports the limit and the
    // length.
    EXPECT_EQ(error_of([&] { p->parse_sentence(at_limit + "a"); }),
              value_error("Sentence longer than the limit of 16384 bytes:16385")
                  .what());
  }
}

TEST_F(EntryPoints, GeneratorsOfBothKinds) {
  auto g = compile("TopRule = stop {halt = 'yes'};", "handle:stop");
  const std::string stop =
      R"([{"Input":"stop", "NLParse":{"halt":"yes"}, "heuristic_score":5, "index":0}])";

  auto thorough = sentence_generator_base::build_sentence_generator(g, false);
  auto first = thorough->generate_sentence();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(json_of(first), stop);
  // The thorough generator returns each sentence once; with one path in this grammar, the second
  // call gives null.
  EXPECT_EQ(thorough->generate_sentence(), nullptr);

  auto random = sentence_generator_base::build_sentence_generator(g, true);
  // Random walks can only take the grammar's single path, so every walk yields the same result.
  for (int walk = 0; walk < 3; ++walk) EXPECT_EQ(json_of(random->generate_sentence()), stop);

  EXPECT_THROW(sentence_generator_base::build_sentence_generator(nullptr, true), value_error);
}

}  // namespace
