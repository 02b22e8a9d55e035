#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler.h"
#include "compiler_test_util.h"
#include "rule_cmp.h"
#include "vocab.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

// A temporary folder of rule files, removed with everything in it.
class rule_folder {
 public:
  rule_folder() {
    char tmpl[] = "/tmp/wexanlu_compiler_XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = made;
  }
  ~rule_folder() { std::system(("rm -rf '" + root_ + "'").c_str()); }

  std::string path(const std::string& relative) const {
    return root_ + "/" + relative;
  }
  void write(const std::string& relative, const std::string& text) const {
    const std::string full = path(relative);
    const std::string dir = full.substr(0, full.rfind('/'));
    std::system(("mkdir -p '" + dir + "'").c_str());
    std::ofstream(full) << text;
  }

 private:
  std::string root_;
};

std::string render(const std::vector<element_t>& elements) {
  element_list_t list(elements.begin(), elements.end());
  return compiler_test::render(list);
}

std::vector<element_t> compile_text(const std::string& text,
                                    const std::string& path = "/r/main.rule",
                                    cmp_params_t params = cmp_params_t()) {
  compiler c(params);
  c.compile(text, path);
  return c.get_results();
}

// what() of the error that compiling `text` raises; "" when none.
std::string compile_error(const std::string& text,
                          const std::string& path = "/r/main.rule") {
  try {
    compile_text(text, path);
  } catch (std::exception& e) {
    return e.what();
  }
  return "";
}

std::string syntax_doc(const std::string& msg, const std::string& file = "",
                       int line = -1, int column = -1) {
  syntax_error_info_t info;
  info.msg = msg;
  info.file = file;
  info.line = line;
  info.column = column;
  return rule_syntax_error(info).what();
}

TEST(CompilerDriver, InlinesIncludedRulesWithLocalContexts) {
  rule_folder folder;
  folder.write("lib/nums.rule",
               "!lang = fr;\n"
               "!unit = one;\n"
               "Number = one {n = '1'} | $Two;\n"
               "Two = two {n = '2'};\n");
  const std::string main_text =
      "!lang = en;\n"
      "TopRule = $Greeting $include:lib/nums.rule:Number {x = 'y'};\n"
      "Greeting = hi {g = 'hello'};\n";
  compiler c{cmp_params_t()};
  c.compile(main_text, folder.path("main.rule"));

  EXPECT_EQ(render(c.get_results()),
            "NAME[TopRule] ( ( ( 'h' ) ( 'i' ) ' ' NL[{Greeting} g = 'hello'] ) "
            ") ( ( ( 'o' ) ( 'n' ) ( 'e' ) ' ' NL[{Number} n = '1'] ) | ( ( "
            "( 't' ) ( 'w' ) ( 'o' ) ' ' NL[{Number.Two} n = '2'] ) ) "
            "NL[{} x = 'y'] ) ;");
  // The included file is read after the main file, so its value wins.
  EXPECT_EQ(c.get_rule_params(),
            (std::unordered_map<std::string, std::string>{{"lang", "fr"},
                                                          {"unit", "one"}}));
}

TEST(CompilerDriver, ReferencedRulesAreCopiedPerPath) {
  const std::string text =
      "TopRule = $A $B;\n"
      "A = $C;\n"
      "B = $C $C;\n"
      "C = c {v = 'c'};\n";
  std::string contexts;
  for (const element_t& e : compile_text(text))
    if (e.kind == NLRETURN_ELTYPE) contexts += e.value + "|";
  EXPECT_EQ(contexts, "{A.C} v = 'c'|{B.C} v = 'c'|{B.C} v = 'c'|");
}

TEST(CompilerDriver, MarkersGetTheirContext) {
  const std::vector<element_t> results =
      compile_text("TopGrammar = $A;\nA @= $factory:dates;\n");
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.front().value, "TopGrammar");
  EXPECT_EQ(render(results),
            "NAME[TopGrammar] ( P[] ( S[factory:dates] G[factory:dates] "
            "E[{A} factory:dates] ) Q[{A} ] ) ;");
}

TEST(CompilerDriver, BuiltInRulesAreUsableEverywhere) {
  const std::vector<element_t> results = compile_text("TopRule = $c;\n");
  EXPECT_EQ(render(results), "NAME[TopRule] ( KIND19[\xCF\x83] ) ;");
  for (const element_t& e : results) {
    EXPECT_EQ(e.file, "");
    EXPECT_EQ(e.line, -1);
  }
  EXPECT_EQ(render(compile_text("TopRule = $w03;\n")),
            "NAME[TopRule] ( ( H[1.0] ( ? ( ( ( + KIND19[\xCF\x83] ' ' ) ) "
            "| ( ( + KIND19[\xCF\x83] ' ' ) ( + KIND19[\xCF\x83] ' ' ) ) "
            "| ( ( + KIND19[\xCF\x83] ' ' ) ( + KIND19[\xCF\x83] ' ' ) "
            "( + KIND19[\xCF\x83] ' ' ) ) ) ) H[0.0] ) ) ;");
  EXPECT_EQ(render(compile_text("TopRule = $*;\n")),
            "NAME[TopRule] ( ( H[1.0] * ( + KIND19[\xCF\x83] ' ' ) H[0.0] ) ) ;");
}

TEST(CompilerDriver, RuleFileFaults) {
  struct fault_case {
    const char* name;
    std::string text;
    std::string path;
    std::string expected;
  };
  const std::string main = "/r/main.rule";
  const std::vector<fault_case> cases = {
      {"relative path", "TopRule = a;", "rules/main.rule",
       rule_syntax_error(std::string("Rule path given is not absolute:rules/main.rule")).what()},
      {"folder path", "TopRule = a;", "/rules/",
       rule_syntax_error(std::string("Rule path given is not a file:/rules/")).what()},
      {"no top rule", "A = a;", main,
       rule_syntax_error(std::string("Could not find top rule:TopRule")).what()},
      {"both top rules", "TopRule = a;\nTopGrammar = b;", main,
       rule_syntax_error(std::string("Both TopRule and TopGrammar were found "
                                     "in rule file. That's illegal")).what()},
      {"undefined rule reached", "TopRule = a\n  $Missing;", main,
       syntax_doc("Could not find rule definition for rule:Missing in "
                  "file:/r/main.rule", "/r/main.rule", 2, 3)},
      {"self recursion", "TopRule = $A;\nA = a $A;", main,
       syntax_doc("Rule:A is recursive", "/r/main.rule", 2, 7)},
      {"top rule reached again", "TopRule = $A;\nA = $TopRule;", main,
       syntax_doc("Rule:TopRule is recursive", "/r/main.rule", 2, 5)},
      {"reserved name", "TopRule = a;\nw = b;", main,
       syntax_doc("rule name w is reserved and cannot be used in rule body",
                  "/r/main.rule", 2, 1)},
      {"syntax error", "x = a ~-1;", main,
       syntax_doc("syntax error, unexpected WORD_OR_VALUE, expecting "
                  "DECIMALNUMBER", "/r/main.rule", 1, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compile_error(c.text, c.path), c.expected);
  }
}

TEST(CompilerDriver, HarmlessReferencePatterns) {
  // Unreached undefined references, a rule used twice in a row, and a path
  // that does not exist on disk are all fine.
  EXPECT_EQ(compile_error("TopRule = $A $A;\nA = a;\nB = $Missing;",
                          "/does/not/exist.rule"),
            "");
}

TEST(CompilerDriver, IncludedFilesThatCannotBeRead) {
  rule_folder folder;
  ::mkdir(folder.path("adir.rule").c_str(), 0700);
  ASSERT_EQ(::mkfifo(folder.path("pipe.rule").c_str(), 0600), 0);
  const std::string main_path = folder.path("main.rule");
  for (const std::string target : {"missing.rule", "adir.rule", "pipe.rule"}) {
    SCOPED_TRACE(target);
    // The reference sits in a rule that the top rule never reaches: the file
    // is read all the same.
    const std::string text =
        "TopRule = a;\nUnused = b\n  $include:" + target + ":X;\n";
    EXPECT_EQ(compile_error(text, main_path),
              syntax_doc("Could not open included rule file:" +
                             folder.path(target),
                         main_path, 3, 3));
  }
}

// An included file that ends in the middle of a rule fails at its own end,
// on its last line, whether or not a line feed ends it; the main file's end
// is not what counts.
TEST(CompilerDriver, IncludedFileEndingTooSoonFailsAtItsEnd) {
  rule_folder folder;
  const std::string main_path = folder.path("main.rule");
  const std::string main_text =
      "TopRule = $include:colors.rule:Color;\n\n\n";
  for (const std::string ending : {"", "\n", "\r\n", "\n\n"}) {
    SCOPED_TRACE(testing::PrintToString(ending));
    folder.write("colors.rule", "Color = red | (blue" + ending);
    const int line = ending == "\n\n" ? 2 : 1;
    const int column = ending == "\n\n" ? 1 : 20;
    EXPECT_EQ(compile_error(main_text, main_path),
              syntax_doc("syntax error, unexpected $end",
                         folder.path("colors.rule"), line, column));
  }
}

TEST(CompilerDriver, IncludedFilesAreReadOnce) {
  rule_folder folder;
  folder.write("b.rule", "X = $include:main.rule:Y;\nTopRule = z;\n");
  folder.write("main.rule", "this file is never read from disk");
  const std::string text =
      "TopRule = $include:b.rule:X $include:b.rule:X;\nY = y;\n";
  EXPECT_EQ(render(compile_text(text, folder.path("main.rule"))),
            "NAME[TopRule] ( ( ( ( 'y' ) ' ' ) ) ) ( ( ( ( 'y' ) ' ' ) ) ) ;");
}

TEST(CompilerDriver, StopWordWildcardsNeedALoadedList) {
  cmp_params_t params;
  params.stop_word_wildcards = true;
  // The test process never loads a stop-word file.
  try {
    compile_text("TopRule = a;", "/r/main.rule", params);
    FAIL() << "no error";
  } catch (value_error& e) {
    EXPECT_STREQ(e.what(),
                 value_error(std::string("_p_stop_words was not initialized")).what());
  }
}

// Compiles rule text through the vocabulary and the edge compiler.
struct compiled_edges {
  std::vector<edge_t> edges;
  int states = 0;
};

compiled_edges compile_to_edges(const std::string& text) {
  compiler c{cmp_params_t()};
  c.compile(text, "/r/main.rule");
  vocab v;
  cmp_params_t params;
  v.set_parameters(params);
  v.load_elements(c.get_results());
  rule_cmp edges(v.get_rule_list(), 2 * static_cast<int>(v.get_rule_list().size()));
  for (element_t& e : c.get_results()) edges << e;
  compiled_edges out;
  edge_t edge;
  while (edges >> edge) out.edges.push_back(edge);
  out.states = edges.number_of_nodes();
  return out;
}

std::string render_edges(const std::vector<edge_t>& edges) {
  std::string out;
  for (const edge_t& e : edges) {
    out += std::to_string(e.from) + "-" + std::to_string(e.to);
    if (e.ilabel != "\xCE\xB5") out += ":" + e.ilabel;
    out += " ";
  }
  return out;
}

TEST(CompilerDriver, WorkedStateAndEdgeCounts) {
  const compiled_edges one_word = compile_to_edges("TopRule = a;");
  EXPECT_EQ(one_word.states, 8);
  EXPECT_EQ(render_edges(one_word.edges), "0-3 3-5 5-6:a 6-4 4-7:  7-2 2-1 ");

  // "a b | c" reads a (b|c): b and c span the same pair of states.
  const compiled_edges alternative = compile_to_edges("TopRule = a b | c;");
  // a spans 0-2; the groups of b and of c both span 2-8.
  EXPECT_EQ(render_edges(alternative.edges),
            "0-3 3-5 5-6:a 6-4 4-7:  7-2 2-9 9-11 11-12:b 12-10 10-13:  13-8 "
            "2-14 14-16 16-17:c 17-15 15-18:  18-8 8-1 ");
  EXPECT_EQ(alternative.states, 19);
}

}  // namespace

namespace {

// Lowers the inlining caps for one test and puts them back.
class inlining_caps {
 public:
  inlining_caps(std::size_t elements, std::size_t text_bytes)
      : elements_(compiler_internal::max_inlined_elements),
        text_bytes_(compiler_internal::max_inlined_text_bytes) {
    compiler_internal::max_inlined_elements = elements;
    compiler_internal::max_inlined_text_bytes = text_bytes;
  }
  ~inlining_caps() {
    compiler_internal::max_inlined_elements = elements_;
    compiler_internal::max_inlined_text_bytes = text_bytes_;
  }

 private:
  std::size_t elements_;
  std::size_t text_bytes_;
};

// The inlined top rule is capped in elements and in bytes of text; the
// compile stops at the first element past either cap and names it.
TEST(CompilerDriver, InliningIsCapped) {
  // Each level doubles the copies of the level below: 2^levels copies of "x".
  auto doubling = [](int levels) {
    std::string text = "TopRule = $L0;\n";
    for (int i = 0; i < levels; ++i)
      text += "L" + std::to_string(i) + " = $L" + std::to_string(i + 1) +
              " $L" + std::to_string(i + 1) + ";\n";
    return text + "L" + std::to_string(levels) + " = x;\n";
  };
  // Each rule refers to the next and has an NL return: few elements, but the
  // n-th NL return's local context names n rules.
  auto chain = [](int rules) {
    std::string text = "TopRule = $R1;\n";
    for (int i = 1; i < rules; ++i)
      text += "R" + std::to_string(i) + " = a {v = b} $R" +
              std::to_string(i + 1) + ";\n";
    return text + "R" + std::to_string(rules) + " = a {v = b};\n";
  };
  const std::string too_large =
      "The rule set is too large once rule references are inlined: more than ";
  struct cap_case {
    const char* name;
    std::string text;
    std::size_t elements;    // the element cap in force
    std::size_t text_bytes;  // the text cap in force
    std::string expected;    // the error's message, "" for none
  };
  const std::vector<cap_case> cases = {
      {"copies doubling per level", doubling(20), 10000, MAX_INLINED_TEXT_BYTES,
       too_large + "10000 elements reached from the top rule"},
      {"a few doubling levels fit", doubling(2), 10000, MAX_INLINED_TEXT_BYTES,
       ""},
      {"local contexts of a deep chain", chain(2000), MAX_INLINED_ELEMENTS,
       1000000,
       too_large + "1000000 bytes of words, NL returns and their local "
                   "contexts reached from the top rule"},
      {"a shallow chain fits", chain(100), MAX_INLINED_ELEMENTS, 1000000, ""},
  };
  for (const cap_case& c : cases) {
    SCOPED_TRACE(c.name);
    inlining_caps caps(c.elements, c.text_bytes);
    EXPECT_EQ(compile_error(c.text),
              c.expected.empty()
                  ? ""
                  : rule_syntax_error(c.expected).what());
  }
}

}  // namespace
