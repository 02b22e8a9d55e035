// The bounds of the JavaScript program written for a path: its length is
// known before it is written and capped, and objects nested deeper than V8
// compiles as functions are written inline.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "object_tracker.h"
#include "script_engine_double.h"
#include "v8_interpreter.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using script_engine_test::library_error_of;
using script_engine_test::script_engine_double;

// "L1.L2. ... .Ln"
std::string chain(int n) {
  // Each segment after the first gets its dot from the prefix, so there is never a trailing dot;
  // for example, chain(3) gives "L1.L2.L3", and chain(0) gives an empty path.
  std::string path;
  for (int i = 1; i <= n; ++i) path += (i > 1 ? ".L" : "L") + std::to_string(i);
  return path;
}

// Objects as functions, below `parent` ("this" inside a function).
std::string open(const std::string& name, const std::string& parent = "this") {
  // Assigns a new object to parent.name and leaves its RunFunction body open; open("a") gives
  // "this.a = new Object();\nthis.a.RunFunction = function() {\n". Each open needs a matching
  // close with the same name and parent, or the braces of the expected program do not balance.
  return parent + "." + name + " = new Object();\n" + parent + "." + name +
         ".RunFunction = function() {\n";
}
std::string close(const std::string& name,
                  const std::string& parent = "this") {
  // Ends the body and calls RunFunction at once, so the statements inside run right where the
  // object is defined.
  return "};\n" + parent + "." + name + ".RunFunction();\n";
}
// Functions L1 ... Ln, opened or closed in order.
std::string open_chain(int n) {
  std::string text;
  // Every function is opened under "this", which inside RunFunction is the enclosing object, so L2
  // becomes a member of L1 without naming it.
  for (int i = 1; i <= n; ++i) text += open("L" + std::to_string(i));
  return text;
}
std::string close_chain(int n) {
  std::string text;
  // Counts down, so the innermost function closes first and close_chain(n) mirrors open_chain(n).
  for (int i = n; i >= 1; --i) text += close("L" + std::to_string(i));
  return text;
}
// An object written inline at `depth`.
std::string var(int depth) { return "RuleObject" + std::to_string(depth); }
std::string inline_open(int depth, const std::string& parent,
                        const std::string& name) {
  // An inline object gets an empty RunFunction and no body, so nothing has to be closed later;
  // statements below it are prefixed with the variable RuleObject<depth> instead of "this".
  return "var " + var(depth) + " = " + parent + "." + name +
         " = new Object();\n" + var(depth) + ".RunFunction = function() {};\n";
}

// Ends a capture: when at least two entries are stacked, the top entry's _parsed is appended to
// the one below it, and then the top entry is popped.
const std::string kCaptureEnd =
    "if (ParsedVarStack.length > 1) {\n"
    "ParsedVarStack.slice(-2)[0]._parsed += "
    "ParsedVarStack.slice(-1)[0]._parsed;\n\n}\nParsedVarStack.pop();\n";

std::vector<std::string_view> views(const std::vector<std::string>& symbols) {
  // The views point into `symbols`, so they stay valid only while that vector lives unchanged.
  return std::vector<std::string_view>(symbols.begin(), symbols.end());
}

// The program the engine is given for `symbols`.
std::string program_run_for(const std::vector<std::string>& symbols) {
  script_engine_double engine;
  std::string json;
  // The json output is not examined here; only the script handed to the engine matters.
  v8_interpreter::interpret(json, symbols, &engine);
  EXPECT_EQ(engine.scripts().size(), 1u);
  // Returns "" when no script was run, so the comparison fails instead of indexing past the end.
  return engine.scripts().empty() ? "" : engine.scripts()[0];
}

// The expected programs spell the objects at kDeep + 1 as L65 and RuleObject65, so these cases
// match only while the depth limit is 64.
const int kDeep = FUNCTION_OBJECT_DEPTH;

TEST(ProgramBoundsTest, DeepObjectsWithoutBlocksAreWrittenInline) {
  struct layout_case {
    const char* name;
    std::vector<std::string> symbols;
    std::string program;
  };
  // In each case the path is written as the rules start symbols, and the expected program is
  // assembled from the helpers above; "n += y" inside an inline object expands into a typeof guard
  // that sets n to '' before it appends y.
  const std::vector<layout_case> cases = {
      {"at the depth limit every object is a function",
       {"N:{" + chain(kDeep) + "} x = 'v'"},
       open_chain(kDeep) + "this.x='v';\n" + close_chain(kDeep)},
      {"deeper objects are variables; closing them writes nothing",
       {"N:{" + chain(kDeep + 2) + "} n += y"},
       open_chain(kDeep) + inline_open(kDeep + 1, "this", "L65") +
           inline_open(kDeep + 2, var(kDeep + 1), "L66") + "if (typeof " +
           var(kDeep + 2) + ".n== 'undefined') {" + var(kDeep + 2) +
           ".n = '';};" + var(kDeep + 2) + ".n+=" + var(kDeep + 2) + ".y;\n" +
           close_chain(kDeep)},
      {"a capture in an inline object",
       {"P:", "C:a", "Q:{" + chain(kDeep + 1) + "} "},
       open_chain(kDeep) + inline_open(kDeep + 1, "this", "L65") +
           "ParsedVarStack.push(" + var(kDeep + 1) + ");\n" + var(kDeep + 1) +
           "._parsed = '';\nParsedVarStack.slice(-1)[0]._parsed += 'a';\n" +
           kCaptureEnd + close_chain(kDeep)},
      {"an object holding a block stays a function, below an inline one",
       {"N:{" + chain(kDeep + 1) + "} y = 'w'",
        "N:{" + chain(kDeep + 2) + "} {% t(); %}",
        "N:{" + chain(kDeep + 1) + "} z = 'u'"},
       open_chain(kDeep) + inline_open(kDeep + 1, "this", "L65") + var(65) +
           ".y='w';\n" + open("L66", var(65)) + " t(); ;\n" +
           close("L66", var(65)) + var(65) + ".z='u';\n" + close_chain(kDeep)},
      {"a reopened object is planned by its own opening",
       {"N:{" + chain(kDeep + 1) + "} {% a(); %}",
        "N:{" + chain(kDeep) + "} k = 'v'",
        "N:{" + chain(kDeep + 1) + "} m = 'w'"},
       open_chain(kDeep) + open("L65") + " a(); ;\n" + close("L65") +
           "this.k='v';\n" + inline_open(kDeep + 1, "this", "L65") + var(65) +
           ".m='w';\n" + close_chain(kDeep)},
      {"a factory reference and its rules inside an inline object",
       {"S:", "N:{R} k = 'v'", "E:{" + chain(kDeep + 1) + "} factory:f"},
       open_chain(kDeep) + inline_open(kDeep + 1, "this", "L65") +
           inline_open(kDeep + 2, var(65), "f") +
           inline_open(kDeep + 3, var(66), "R") + var(67) + ".k='v';\n" +
           close_chain(kDeep)},
  };
  // Each case is checked twice: once through interpret with the engine double, and once by
  // building the script from the rule start lines directly. Both routes must write the same
  // program.
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(program_run_for(c.symbols), c.program);
    std::vector<std::string> lines;
    v8_interpreter::add_rule_start_names(c.symbols, lines);
    std::string built;
    v8_interpreter::build_js_script(lines, built);
    EXPECT_EQ(built, c.program);
  }
}

// Only objects that hold a block nest functions past the depth limit; a
// path that would nest more of them than the limit is refused before the
// engine is called.
TEST(ProgramBoundsTest, FunctionNestingIsLimited) {
  // One run exactly at the nesting limit and one past it; the limit is inclusive.
  for (int levels : {MAX_PROGRAM_FUNCTION_NESTING,
                     MAX_PROGRAM_FUNCTION_NESTING + 1}) {
    SCOPED_TRACE(levels);
    std::vector<std::string> symbols;
    // Rule i holds a block at depth i, so each rule adds one more nested function, even past the
    // inline depth.
    for (int i = 1; i <= levels; ++i)
      symbols.push_back("N:{" + chain(i) + "} {% f(); %}");
    // A deep chain without blocks below them adds no function.
    symbols.push_back("N:{" + chain(levels + 500) + "} x = 'v'");
    script_engine_double engine;
    // Preset so that a refusal can be shown to leave the output untouched.
    std::string json = "untouched";
    const std::string error = library_error_of(
        [&] { v8_interpreter::interpret(json, symbols, &engine); });
    if (levels <= MAX_PROGRAM_FUNCTION_NESTING) {
      EXPECT_EQ(error, "");
      ASSERT_EQ(engine.scripts().size(), 1u);
      const std::string& program = engine.scripts()[0];
      size_t functions = 0;
      // Inline objects write "function() {};", which does not match this needle, so only real
      // nested functions are counted; the search resumes one byte after each hit.
      for (size_t at = program.find("= function() {\n");
           at != std::string::npos;
           at = program.find("= function() {\n", at + 1))
        ++functions;
      EXPECT_EQ(functions, static_cast<size_t>(levels));
    } else {
      // Past the limit, the error is raised before the engine is called: no script is run and json
      // is left unchanged.
      EXPECT_EQ(error,
                value_error("JavaScript program of the parse would nest "
                            "functions deeper than the limit of 256: too "
                            "many rules holding JavaScript blocks inside one "
                            "another")
                    .what());
      EXPECT_TRUE(engine.scripts().empty());
      EXPECT_EQ(json, "untouched");
    }
  }
}

// The count that decides the refusal is the length of the program that is
// then written, whatever the path holds.
TEST(ProgramBoundsTest, CountedLengthIsTheWrittenLength) {
  // The paths are: an empty one; captures with a factory; quotes, backslashes, a control byte and
  // lone high bytes that need escaping; and a deep path that mixes inline objects and functions.
  const std::vector<std::vector<std::string>> paths = {
      {},
      {"P:", "C:b", "C:o", "Q:{who} ", "N:{} name = who._parsed", "S:",
       "G:factory:city", "N:{} value = 'Paris'", "E:{} factory:city",
       "N:{} place += city.value"},
      {"P:", "C:'", "C:\\", "C:\x01", "C:\xE2", "C:\x80", "C:\xA8", "Q:{} ",
       "N:{} x = 'l'eau\\'", "N:{A} {% var t = 1; %}", "N:{A.B} n -= y"},
      {"N:{" + chain(kDeep + 3) + "} x = 'v'",
       "N:{" + chain(kDeep + 5) + "} {% b(); %}", "P:",
       "C:z", "Q:{" + chain(kDeep + 4) + "} ", "S:", "N:{R.S} k += 'v'",
       "E:{" + chain(kDeep + 2) + "} factory:f", "N:{} y = " + chain(3)},
  };
  for (const std::vector<std::string>& path : paths) {
    SCOPED_TRACE(path.size());
    const std::string program = program_run_for(path);
    // The count must match to the byte, because the refusal test below relies on program_length as
    // its exact measure.
    EXPECT_EQ(v8_interpreter::program_length(views(path)), program.size());
  }
}

// Builds the refusal message for a given byte limit, spelled as the library writes it.
std::string refusal(size_t limit) {
  return value_error("JavaScript program of the parse longer than the limit "
                     "of " +
                     std::to_string(limit) + " bytes")
      .what();
}

TEST(ProgramBoundsTest, ProgramPastTheLimitIsRefusedBeforeItIsWritten) {
  // At a limit of the program's length it runs; one byte less and the
  // engine never sees it.
  const std::vector<std::string> example = {
      "P:", "C:b", "C:o", "C:b", "Q:{who} ", "N:{} name = who._parsed", "S:",
      "G:factory:city", "N:{} value = 'Paris'", "E:{} factory:city",
      "N:{} place += city.value"};
  // Measured under the default limit, which this short path stays under.
  const size_t length = program_run_for(example).size();
  // A limit equal to the program's length passes (limit >= length), and one byte less is refused.
  for (size_t limit : {length, length - 1}) {
    SCOPED_TRACE(limit);
    script_engine_double engine;
    std::string json = "untouched";
    const std::string error = library_error_of([&] {
      v8_interpreter::interpret_path(json, views(example), &engine, limit);
    });
    if (limit >= length) {
      EXPECT_EQ(error, "");
      ASSERT_EQ(engine.scripts().size(), 1u);
      EXPECT_EQ(engine.scripts()[0].size(), length);
    } else {
      EXPECT_EQ(error, refusal(limit));
      EXPECT_TRUE(engine.scripts().empty());
      EXPECT_EQ(json, "untouched");
    }
  }

  // A path repeating one long block (a loop of the grammar taken once per
  // word): refused from views of the one text, the count stopping soon
  // after the limit.
  const std::string block = "N:{} {%" + std::string(size_t{1} << 20, 'c') + "%}";
  const std::vector<std::string_view> path(8192, block);
  // The count stops growing soon after the limit is passed, less than two MiB beyond it, so it
  // never walks all 8192 blocks.
  const size_t counted = v8_interpreter::program_length(path);
  EXPECT_GT(counted, MAX_PROGRAM_BYTES);
  EXPECT_LT(counted, MAX_PROGRAM_BYTES + (size_t{2} << 20));
  script_engine_double engine;
  std::string json = "untouched";
  // With no limit given, interpret_path uses MAX_PROGRAM_BYTES.
  EXPECT_EQ(library_error_of(
                [&] { v8_interpreter::interpret_path(json, path, &engine); }),
            refusal(MAX_PROGRAM_BYTES));
  EXPECT_TRUE(engine.scripts().empty());
}

}  // namespace
