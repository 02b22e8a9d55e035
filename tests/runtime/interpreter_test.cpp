// The built-in interpreter: classification of symbols, naming, statements,
// captured text, and the paths it refuses.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interp_type.h"
#include "interpreter.h"
#include "script_engine_double.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using script_engine_test::library_error_of;
using var_list = std::map<std::string, std::string>;

// Builds an interpreter over one path of symbols and copies its variables into an ordered map, so
// each test compares against a sorted expected list whatever order the interpreter keeps them in.
var_list run(const std::vector<std::string>& symbols,
             bool allow_undefined = false) {
  // allow_undefined lets a statement read a variable that was never set; the case table below
  // shows that such a read yields the variable's qualified name as its value.
  auto vars = interpreter(symbols, allow_undefined).get_vars();
  return var_list(vars->begin(), vars->end());
}

// The type comes from a one-letter prefix followed by a colon, and the text is whatever follows
// those two characters. "C::" shows that only the first colon separates. "NN:", a bare "N", an
// unknown letter or an empty symbol give NO_INTERPTOKENTYPE with the text left whole. The sigma
// symbol and "W:" words are characters too.
TEST(InterpTypeTest, ClassifiesByPrefix) {
  struct classify_case {
    std::string symbol;
    interp_token_type_t type;
    std::string text;
  };
  const std::vector<classify_case> cases = {
      {"N:{} x = y", NL_INTERPTOKENTYPE, "{} x = y"},
      {"S:", RULESTART_INTERPTOKENTYPE, ""},
      {"E:{A} factory:city", RULEEND_INTERPTOKENTYPE, "{A} factory:city"},
      {"C:a", CHAR_INTERPTOKENTYPE, "a"},
      {"σ", CHAR_INTERPTOKENTYPE, "σ"},
      {"W:word", CHAR_INTERPTOKENTYPE, "word"},
      {"G:factory:city", NL_FACTORYRULEREF_INTERPTOKENTYPE, "factory:city"},
      {"P:", PARSEDVARSTART_INTERPTOKENTYPE, ""},
      {"Q:{} ", PARSEDVAREND_INTERPTOKENTYPE, "{} "},
      {"C::", CHAR_INTERPTOKENTYPE, ":"},
      {"X:y", NO_INTERPTOKENTYPE, "X:y"},
      {"N", NO_INTERPTOKENTYPE, "N"},
      {"NN:", NO_INTERPTOKENTYPE, "NN:"},
      {"", NO_INTERPTOKENTYPE, ""},
  };
  // SCOPED_TRACE puts the symbol into any failure message, so a failing row of the table can be
  // found.
  for (const classify_case& c : cases) {
    SCOPED_TRACE(c.symbol);
    interp_type_t token(c.symbol);
    EXPECT_EQ(token.type, c.type);
    EXPECT_EQ(token.text, c.text);
  }
}

// Each call replaces the contents of `out` rather than appending to it. After "A.x", the next call
// leaves exactly "Name._parsed". Empty parts add no dot. A stack element that already holds dots
// is joined whole, so {"A", "", "B.C"} gives "A.B.C", and an empty stack gives "".
TEST(InterpreterTest, JoinsNamesSkippingEmptyParts) {
  std::string out;
  interpreter::concat_ctx("", "A", "x", out);
  EXPECT_EQ(out, "A.x");
  interpreter::concat_ctx("Name", "", "_parsed", out);
  EXPECT_EQ(out, "Name._parsed");
  interpreter::concat_ctx("", "", "x", out);
  EXPECT_EQ(out, "x");
  interpreter::build_ctx_from_stack({"A", "", "B.C"}, out);
  EXPECT_EQ(out, "A.B.C");
  interpreter::build_ctx_from_stack({}, out);
  EXPECT_EQ(out, "");
}

// S: and E: bracket a factory reference, and P: and Q: bracket a capture that collects "bob" into
// _parsed. Every variable set between S: and E: comes out under the last segment of the reference
// URI, here "Name." The statement after E: can therefore read Name.first from outside.
TEST(InterpreterTest, WorkedExampleOfAFactoryReferenceWithCapture) {
  const var_list vars = run({"S:", "P:", "C:b", "C:o", "C:b", "Q:{} ",
                             "N:{} first = _parsed", "E:{} factory:Name",
                             "N:{} name = Name.first"});
  EXPECT_EQ(vars, (var_list{{"Name._parsed", "bob"},
                            {"Name.first", "bob"},
                            {"name", "bob"}}));
}

TEST(InterpreterTest, EvaluatesStatements) {
  struct statement_case {
    const char* name;
    std::vector<std::string> symbols;
    bool allow_undefined;
    var_list expected;
  };
  // A source with a quote at only one end still counts as a literal and gives the empty string,
  // instead of being read as a variable name. An unset += target starts from the empty string, so
  // two appends of 'a' give "aa".
  const std::vector<statement_case> cases = {
      {"characters outside captures set nothing",
       {"C:a", "ε", "C:b"}, false, {}},
      {"empty literal", {"N:{} x = ''"}, false, {{"x", ""}}},
      {"lone quote is an empty literal", {"N:{} x = '"}, false, {{"x", ""}}},
      {"appends to an unset target",
       {"N:{} n += 'a'", "N:{} n += 'a'"}, false, {{"n", "aa"}}},
      {"literal cut at a blank gives the empty string",
       {"N:{} x = 'a"}, false, {{"x", ""}}},
      {"quote only at the end gives the empty string",
       {"N:{} x = a'"}, false, {{"x", ""}}},
      {"inner quotes stay", {"N:{} x = 'l'eau'"}, false, {{"x", "l'eau"}}},
      {"any other operator assigns",
       {"N:{} x = 'a'", "N:{} x -= 'b'"}, false, {{"x", "b"}}},
      {"words after the source are ignored",
       {"N:{} x = 'a' junk"}, false, {{"x", "a"}}},
      {"undefined source allowed reads its qualified name",
       {"S:", "N:{B} x = y", "E:{} factory:A"}, true, {{"A.B.x", "A.B.y"}}},
      {"local context qualifies both sides",
       {"N:{R} a = 'v'", "N:{R} b = a"}, false,
       {{"R.a", "v"}, {"R.b", "v"}}},
      {"reference nested in a local rule",
       {"S:", "N:{} v = 'p'", "E:{L} factory:city", "N:{} out = L.city.v"},
       false, {{"L.city.v", "p"}, {"out", "p"}}},
      {"sigma is a character of the capture",
       {"P:", "C:a", "σ", "Q:{} "}, false, {{"_parsed", "aσ"}}},
      {"a reference URI inside a capture is appended",
       {"P:", "G:factory:x", "Q:{w} "}, false, {{"w._parsed", "factory:x"}}},
      {"epsilon changes nothing",
       {"ε", "P:", "ε", "C:a", "ε", "Q:{} ", "ε"}, false, {{"_parsed", "a"}}},
      {"capture inside a capture",
       {"P:", "C:a", "P:", "C:b", "Q:{inner} ", "C:c", "Q:{} "}, false,
       {{"_parsed", "abc"}, {"inner._parsed", "b"}}},
  };
  // Every case runs on a fresh interpreter, so no variable carries over from one row to the next.
  for (const statement_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.symbols, c.allow_undefined), c.expected);
  }
}

// This is the same path that gives A.B.x = A.B.y when undefined reads are allowed. Without that
// flag it throws, and the message names the bare variable, the reference context "A", and the
// statement text.
TEST(InterpreterTest, ReadingAnUnsetVariableFails) {
  EXPECT_EQ(library_error_of([] {
              // Statements run in path order. In the second case, y is assigned only after x reads
              // it, so the read still fails.
              run({"S:", "N:{B} x = y", "E:{} factory:A"});
            }),
            uninitialized_nl_variable(
                "Uninitialied or undefined variable:y, in context: A, in nl "
                "statement:{B} x = y")
                .what());
  // Set only later in the path: still unset when read.
  EXPECT_EQ(library_error_of([] { run({"N:{} x = y", "N:{} y = 'a'"}); }),
            uninitialized_nl_variable(
                "Uninitialied or undefined variable:y, in context: , in nl "
                "statement:{} x = y")
                .what());
}

// A JavaScript block needs the script engine: here it is passed over
// without error and sets nothing, whatever its words look like.
TEST(InterpreterTest, JavaScriptBlocksAreNotRun) {
  // Read as a plain statement, "{%x = y%}" would read an unset y and throw. Here a block leaves
  // the variables unchanged and raises no error.
  EXPECT_EQ(run({"N:{} {% var t = 1; %}"}), var_list{});
  EXPECT_EQ(run({"N:{} {%x = y%}"}), var_list{});
  // A block inside a local context of a reference leaves the statements after it untouched. k is
  // still qualified as f.k and can be read from outside.
  EXPECT_EQ(run({"S:", "N:{A} {% undefinedName += 1 %}", "N:{} k = 'v'",
                 "E:{} factory:f", "N:{} out = f.k"}),
            (var_list{{"f.k", "v"}, {"out", "v"}}));
}

// Start and end markers must pair in path order. An end met before its start is reported as an
// unmatched start, and in "two starts, one end" the extra S: is reported. A statement also needs a
// target, an operator and a source, and the message quotes the statement.
TEST(InterpreterTest, RefusesPathsThatDoNotPair) {
  struct refusal_case {
    const char* name;
    std::vector<std::string> symbols;
    std::string message;
  };
  const std::vector<refusal_case> cases = {
      {"capture start alone", {"P:", "C:a"},
       "Start of captured text without its end in the path"},
      {"capture end alone", {"C:a", "Q:{} "},
       "End of captured text without its start in the path"},
      {"capture end before its start", {"Q:{} ", "P:"},
       "Start of captured text without its end in the path"},
      {"reference start alone", {"S:", "N:{} x = 'a'"},
       "Start of a factory-rule reference without its end in the path"},
      {"reference end alone", {"E:{} factory:a"},
       "End of a factory-rule reference without its start in the path"},
      {"two starts, one end", {"S:", "S:", "E:{} factory:a"},
       "Start of a factory-rule reference without its end in the path"},
      {"statement without a source", {"N:{} x ="},
       "NL statement expected to have a target, an operator and a "
       "source:{} x ="},
      {"empty statement", {"N:{}"},
       "NL statement expected to have a target, an operator and a "
       "source:{}"},
  };
  // library_error_of returns the thrown exception's what() text, so both the type and the exact
  // wording are compared.
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(library_error_of([&] { run(c.symbols); }),
              value_error(c.message).what());
  }
}

}  // namespace
