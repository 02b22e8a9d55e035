// The JavaScript program written for a path, and how its result is taken
// from the script engine.
#include <string>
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

// add_rule_start_names first rewrites the symbols into lines, giving each start marker the context
// of its matching end. build_js_script then writes the program. script is seeded with text so the
// tests show that the writer replaces its output: an empty path yields "".
std::string program_of(const std::vector<std::string>& symbols) {
  std::vector<std::string> lines;
  v8_interpreter::add_rule_start_names(symbols, lines);
  std::string script = "left over";
  v8_interpreter::build_js_script(lines, script);
  return script;
}

// Each context segment becomes an object on `this` whose RunFunction holds that context's
// statements. close ends the function and calls it at once as a method, so inside it `this` is
// that object, and its statements run at the point where the context closes.
std::string open(const std::string& name) {
  return "this." + name + " = new Object();\nthis." + name +
         ".RunFunction = function() {\n";
}
std::string close(const std::string& name) {
  return "};\nthis." + name + ".RunFunction();\n";
}
// Appends an already-escaped literal to _parsed of the innermost open capture, which is the last
// entry of ParsedVarStack.
std::string capture_byte(const std::string& literal) {
  return "ParsedVarStack.slice(-1)[0]._parsed += '" + literal + "';\n";
}
// Pushes the current object as the innermost capture and resets its _parsed.
const std::string kCaptureStart =
    "ParsedVarStack.push(this);\nthis._parsed = '';\n";
// When an outer capture is still open, it gains the inner capture's text before the pop. With "a"
// then a nested "b", the outer _parsed ends as "ab" and the inner as "b".
const std::string kCaptureEnd =
    "if (ParsedVarStack.length > 1) {\n"
    "ParsedVarStack.slice(-2)[0]._parsed += "
    "ParsedVarStack.slice(-1)[0]._parsed;\n\n}\nParsedVarStack.pop();\n";

// A capture of "bob" named by Q:{who}, a statement reading it, and a reference to factory:city
// that sets value. Last comes a top-level append that reads city.value. The G: symbol inside the
// reference writes nothing.
const std::vector<std::string> kWorkedExample = {
    "P:",
    "C:b",
    "C:o",
    "C:b",
    "Q:{who} ",
    "N:{} name = who._parsed",
    "S:",
    "G:factory:city",
    "N:{} value = 'Paris'",
    "E:{} factory:city",
    "N:{} place += city.value",
};

// The capture is wrapped in object "who", taken from Q:{who}. At the top, "name" stays a global
// but the dotted source becomes this.who._parsed. The reference opens object "city", the last
// segment of its URI. The += first defines place as '' when it is undefined.
TEST(JsProgramTest, WorkedExampleByteForByte) {
  const std::string expected =
      "this.who = new Object();\n"
      "this.who.RunFunction = function() {\n"
      "ParsedVarStack.push(this);\n"
      "this._parsed = '';\n"
      "ParsedVarStack.slice(-1)[0]._parsed += 'b';\n"
      "ParsedVarStack.slice(-1)[0]._parsed += 'o';\n"
      "ParsedVarStack.slice(-1)[0]._parsed += 'b';\n"
      "if (ParsedVarStack.length > 1) {\n"
      "ParsedVarStack.slice(-2)[0]._parsed += "
      "ParsedVarStack.slice(-1)[0]._parsed;\n"
      "\n"
      "}\n"
      "ParsedVarStack.pop();\n"
      "};\n"
      "this.who.RunFunction();\n"
      "name=this.who._parsed;\n"
      "this.city = new Object();\n"
      "this.city.RunFunction = function() {\n"
      "this.value='Paris';\n"
      "};\n"
      "this.city.RunFunction();\n"
      "if (typeof place== 'undefined') {place = '';};place+=this.city.value;\n";

  std::vector<std::string> lines;
  v8_interpreter::add_rule_start_names(kWorkedExample, lines);
  ASSERT_EQ(lines.size(), kWorkedExample.size());
  EXPECT_EQ(lines[0], "P:{who} ");
  EXPECT_EQ(lines[6], "S:{} factory:city");

  // The engine double records each script it is given and answers with the canned JSON. interpret
  // must run exactly one script and hand that answer back unchanged.
  script_engine_double engine(R"({"name":"bob","place":"Paris"})");
  std::string json;
  v8_interpreter::interpret(json, kWorkedExample, &engine);
  ASSERT_EQ(engine.scripts().size(), 1u);
  EXPECT_EQ(engine.scripts()[0], expected);
  EXPECT_EQ(json, R"({"name":"bob","place":"Paris"})");
}

// Byte symbols outside a capture write nothing. At the top level, plain names stay globals, while
// _parsed and dotted names get "this."; inside an object every name gets "this.". A literal cut at
// a blank becomes ''. A block is copied without its delimiters. Consecutive statements sharing a
// context prefix share its open objects, and a shorter context closes only the deeper ones.
TEST(JsProgramTest, WritesEachKindOfSymbol) {
  struct program_case {
    const char* name;
    std::vector<std::string> symbols;
    std::string program;
  };
  const std::vector<program_case> cases = {
      {"no symbols", {}, ""},
      {"bytes outside captures, references and epsilons write nothing",
       {"C:a", "G:factory:x", "ε", "σ", "C: "}, ""},
      {"plain names stay globals at the top", {"N:{} x = y"}, "x=y;\n"},
      {"_parsed at the top", {"N:{} x = _parsed"}, "x=this._parsed;\n"},
      {"dotted name at the top", {"N:{} x = a.b"}, "x=this.a.b;\n"},
      {"names inside an object", {"N:{A} x = y"},
       open("A") + "this.x=this.y;\n" + close("A")},
      {"quoted literal with a quote", {"N:{} x = 'l'eau'"}, "x='l\\'eau';\n"},
      {"quoted literal with a backslash", {"N:{} x = 'a\\b'"},
       "x='a\\\\b';\n"},
      {"literal cut at a blank", {"N:{} x = 'a b'"}, "x='';\n"},
      {"append at the top", {"N:{} n += 'a'"},
       "if (typeof n== 'undefined') {n = '';};n+='a';\n"},
      {"append inside an object", {"N:{A} n += x"},
       open("A") +
           "if (typeof this.n== 'undefined') {this.n = '';};this.n+=this.x;\n" +
           close("A")},
      {"other operators are copied", {"N:{} x -= y"}, "x-=y;\n"},
      {"JavaScript block verbatim", {"N:{} {% var t = 1; %}"},
       " var t = 1; ;\n"},
      {"shared context opens once; a shorter one closes the rest",
       {"N:{A.B} x = '1'", "N:{A.B} y = '2'", "N:{A} z = '3'"},
       open("A") + open("B") + "this.x='1';\nthis.y='2';\n" + close("B") +
           "this.z='3';\n" + close("A")},
      {"reference inside a local rule keeps that rule open",
       {"S:", "E:{A} factory:city", "N:{A} x = 'v'", "N:{} y = 'w'"},
       open("A") + open("city") + close("city") + "this.x='v';\n" +
           close("A") + "y='w';\n"},
      {"contexts inside a reference are relative to it",
       {"S:", "N:{R} k = 'v'", "E:{} factory:f"},
       open("f") + open("R") + "this.k='v';\n" + close("R") + close("f")},
      {"capture inside a capture",
       {"P:", "C:a", "P:", "C:b", "Q:{in} ", "Q:{} "},
       kCaptureStart + capture_byte("a") + open("in") + kCaptureStart +
           capture_byte("b") + kCaptureEnd + kCaptureEnd + close("in")},
      {"two-byte character joined",
       {"P:", "C:\xC3", "C:\xA9", "Q:{} "},
       kCaptureStart + capture_byte("\xC3\xA9") + kCaptureEnd},
      {"three- and four-byte characters joined",
       {"P:", "C:\xE2", "C:\x82", "C:\xAC", "C:\xF0", "C:\x9F", "C:\x98",
        "C:\x80", "Q:{} "},
       kCaptureStart + capture_byte("\xE2\x82\xAC") +
           capture_byte("\xF0\x9F\x98\x80") + kCaptureEnd},
  };
  // Runs each row and compares the whole written program, so any extra, missing or reordered text
  // fails the test.
  for (const program_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(program_of(c.symbols), c.program);
  }
}

// Captured bytes come from the sentence: whatever they are, they must stay
// inside their string literal.
TEST(JsProgramTest, CapturedBytesAreInertText) {
  // Every byte here could end a single-quoted literal or break its line if written raw. The NUL
  // symbol is built with an explicit length because a C string would stop at the NUL.
  const std::vector<std::string> symbols = {
      "P:",  "C:'",    "C:\\",   "C:\x01", "C:\n", "C:\r", "C:\x1F",
      "C:\x7F", std::string("C:\0", 3), "C:\"", "C:\xE2", "C:\x80",
      "C:\xA8", "C:\xE2", "C:\x80", "C:\xA9", "C:}", "Q:{} "};
  const std::string expected =
      kCaptureStart + capture_byte("\\'") + capture_byte("\\\\") +
      capture_byte("\\x01") + capture_byte("\\x0A") + capture_byte("\\x0D") +
      capture_byte("\\x1F") + capture_byte("\\x7F") + capture_byte("\\x00") +
      capture_byte("\"") + capture_byte("\\u2028") + capture_byte("\\u2029") +
      capture_byte("}") + kCaptureEnd;
  EXPECT_EQ(program_of(symbols), expected);
}

// Reads back the body of a single-quoted literal as JavaScript would, for
// the escapes that the program writer uses.
std::string decode_literal(const std::string& body) {
  std::string value;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      value += body[i];
      continue;
    }
    const char kind = body.at(++i);
    if (kind == 'x') {
      // Base-16 std::stoi of two digits gives the byte back, so "7F" becomes 127.
      value += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (kind == 'u') {
      const std::string code = body.substr(i + 1, 4);
      value += code == "2028" ? "\xE2\x80\xA8" : "\xE2\x80\xA9";
      i += 4;
    } else {
      value += kind;
    }
  }
  return value;
}

// Round trip over all 256 byte values plus the two separators. Decoding must restore the input
// exactly, and the scan must find no raw control byte, no DEL and no unescaped single quote.
TEST(JsProgramTest, EscapingKeepsEveryByteValueAndLeavesNoRawControlByte) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  all_bytes += "\xE2\x80\xA8\xE2\x80\xA9";
  const std::string escaped = v8_interpreter::fix_escapes(all_bytes);
  EXPECT_EQ(decode_literal(escaped), all_bytes);
  for (size_t i = 0; i < escaped.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(escaped[i]);
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "raw byte at " << i;
    if (byte == '\\') {
      // The character after a backslash is skipped so an escaped quote is not counted. For \x01,
      // the hex digits that follow are then checked as ordinary printable bytes.
      ++i;  // the escaped character
    } else {
      EXPECT_NE(byte, '\'') << "unescaped quote at " << i;
    }
  }
  EXPECT_EQ(escaped.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(escaped.find("\xE2\x80\xA9"), std::string::npos);
}

// Covers bad UTF-8 runs in byte symbols, bad statement shapes, block delimiters, and marker
// pairing. Each byte symbol must carry exactly one byte (kSize), and more than three continuation
// bytes in a row are refused.
TEST(JsProgramTest, RefusesCorruptedPaths) {
  struct refusal_case {
    const char* name;
    std::vector<std::string> symbols;
    std::string message;
  };
  const std::string kAscii =
      "Size of utf8 continuation bytes is greater than 0 when found a ascii "
      "character, that means corrupted utf8";
  const std::string kSize =
      "Character passed to v8_interpreter has size greater than 1 or zero "
      "size. Corrupted utf8";
  const std::vector<refusal_case> cases = {
      {"ascii before continuation bytes", {"C:a", "C:\xA9"}, kAscii},
      {"four continuation bytes",
       {"C:\x80", "C:\x80", "C:\x80", "C:\x80"},
       "Size of utf8 continuation bytes is greater than 3, that means "
       "corrupted utf8"},
      {"empty byte symbol", {"C:"}, kSize},
      {"two-byte byte symbol", {"C:ab"}, kSize},
      {"statement without right-hand side", {"N:{} x"},
       "Right hand side expected to have length greater than 0"},
      {"right-hand side a lone quote", {"N:{} x = '"},
       "Right hand side expected to have length greater than 1"},
      {"block too short", {"N:{} {%}"},
       "JavaScript block expected to begin with {% and end with %}:{%}"},
      {"capture start alone", {"P:", "C:a"},
       "Start of captured text without its end in the path"},
      {"capture end alone", {"Q:{} "},
       "End of captured text without its start in the path"},
      {"reference start alone", {"S:"},
       "Start of a factory-rule reference without its end in the path"},
      {"reference end alone", {"N:{} x = y", "E:{} factory:a"},
       "End of a factory-rule reference without its start in the path"},
  };
  // A fresh engine and a marked output on every row. The test requires that refusal comes before
  // any script reaches the engine and that json is written only on success.
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    script_engine_double engine;
    std::string json = "untouched";
    EXPECT_EQ(library_error_of([&] {
                v8_interpreter::interpret(json, c.symbols, &engine);
              }),
              value_error(c.message).what());
    EXPECT_TRUE(engine.scripts().empty());
    EXPECT_EQ(json, "untouched");
  }
}

// An answer is accepted only when it parses as a JSON object with nothing after it. It is then
// copied into json verbatim; otherwise the value_error quotes the answer and json keeps its old
// text.
TEST(JsProgramTest, EngineAnswerMustBeAJsonObject) {
  struct answer_case {
    const char* name;
    std::string answer;
    std::string message;  // "" when accepted
  };
  const std::vector<answer_case> cases = {
      {"empty object", "{}", ""},
      {"object", R"({"a":"b"})", ""},
      {"empty answer", "", "Script engine returned an empty result"},
      {"not JSON", "undefined",
       "Script engine returned a result that is not a JSON object:undefined"},
      {"JSON array", "[1]",
       "Script engine returned a result that is not a JSON object:[1]"},
      {"trailing text", "{} x",
       "Script engine returned a result that is not a JSON object:{} x"},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.name);
    script_engine_double engine(c.answer);
    std::string json = "untouched";
    const std::string error = library_error_of(
        [&] { v8_interpreter::interpret(json, {"N:{} x = 'a'"}, &engine); });
    if (c.message.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(json, c.answer);
    } else {
      EXPECT_EQ(error, value_error(c.message).what());
      EXPECT_EQ(json, "untouched");
    }
  }
}

// With no engine, interpret refuses before writing anything. The double's action writes "partial"
// into its own buffer and then throws. The error passes through with its type and text, and json
// stays untouched, so the engine's buffer is never interpret's output.
TEST(JsProgramTest, MissingEngineAndEngineErrors) {
  std::string json = "untouched";
  EXPECT_EQ(library_error_of([&] {
              v8_interpreter::interpret(json, {"N:{} x = 'a'"}, nullptr);
            }),
            value_error("No script engine given to run the program of a parse")
                .what());
  EXPECT_EQ(json, "untouched");

  script_engine_double engine;
  engine.set_action([](std::string& out) {
    out = "partial";
    throw rule_syntax_error("js recoverable error: boom");
  });
  EXPECT_EQ(library_error_of([&] {
              v8_interpreter::interpret(json, {"N:{} x = 'a'"}, &engine);
            }),
            rule_syntax_error("js recoverable error: boom").what());
  EXPECT_EQ(json, "untouched");
}

// get_next_rule copies the segment that starts at `start` and returns the index just past it,
// either the dot or the end of the path. For "A.B" from 0 it gives "A" and 1, so the caller
// resumes at 2. At or past the end, it clears the segment and returns -1.
TEST(ObjectTrackerTest, NextRuleSegments) {
  struct segment_case {
    std::string path;
    int start;
    std::string segment;
    int next;
  };
  const std::vector<segment_case> cases = {
      {"A.B", 0, "A", 1}, {"A.B", 2, "B", 3}, {"A.B", 3, "", -1},
      {"", 0, "", -1},    {"A..B", 2, "", 2}, {"A", 5, "", -1},
  };
  for (const segment_case& c : cases) {
    SCOPED_TRACE(c.path + " from " + std::to_string(c.start));
    std::string segment = "old";
    EXPECT_EQ(object_tracker::get_next_rule(c.path, segment, c.start), c.next);
    EXPECT_EQ(segment, c.segment);
  }
}

// Either kind of pop on an empty tracker throws value_error rather than doing nothing.
TEST(ObjectTrackerTest, ClosingWithNothingOpenIsAnError) {
  object_tracker tracker;
  EXPECT_THROW(tracker.pop_keep_base(), value_error);
  EXPECT_THROW(tracker.pop_update_base(), value_error);
  // Entering a context never closes the objects below the base.
  tracker.push_keep_base("outer");
  tracker.push_update_base("ref");
  // Entering the empty context after the two pushes writes no program text and leaves both entries
  // in place.
  EXPECT_EQ(tracker.enter_relative_to_base(""), "");
  EXPECT_EQ(tracker.size(), 2);
}

}  // namespace
