// Tests of the rule-language parser: the element lists that rule texts
// build, rule parameters, include references, the error reports of broken
// texts, and that every value is freed once whichever way a parse ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler_test_util.h"
#include "rule_grammar.h"
#include "rule_scanner.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using compiler_test::parse_outcome;
using compiler_test::parse_text;

struct list_case {
  const char* name;
  std::string text;
  std::string rule;      // the rule to show
  std::string elements;  // its list, as compiler_test::render writes it
};

TEST(RuleGrammar, RuleTextsBuildTheirElementLists) {
  const std::vector<list_case> cases = {
      // Words: one group per character, a space after the word.
      {"one word", "TopRule = a;", "TopRule",
       "NAME[TopRule] ( ( 'a' ) ' ' ) ;"},
      {"a sequence of words", "x = ab c;", "x",
       "NAME[x] ( ( 'a' ) ( 'b' ) ' ' ) ( ( 'c' ) ' ' ) ;"},
      {"names and numbers are words too", "x = a.b 1.5;", "x",
       "NAME[x] ( ( 'a' ) ( '.' ) ( 'b' ) ' ' ) "
       "( ( '1' ) ( '.' ) ( '5' ) ' ' ) ;"},
      {"escaped special inside a word", "x = a\\|b;", "x",
       "NAME[x] ( ( 'a' ) ( '|' ) ( 'b' ) ' ' ) ;"},
      {"a two-byte character is one group", "x = \xC3\xA9;", "x",
       "NAME[x] ( ( '\\xC3' '\\xA9' ) ' ' ) ;"},
      {"a malformed byte keeps its place", "x = a\xC3" "b;", "x",
       "NAME[x] ( ( 'a' ) ( '\\xC3' ) ( 'b' ) ' ' ) ;"},

      // Weights, heuristics, NL returns and JavaScript blocks.
      {"weight and NL return after a word, then a factory reference",
       "TopRule = hello ~0.5 {x = 'y'} | $factory:dates;", "TopRule",
       "NAME[TopRule] ( ( 'h' ) ( 'e' ) ( 'l' ) ( 'l' ) ( 'o' ) ' ' W[0.5] "
       "NL[x = 'y'] ) | ( S[factory:dates] G[factory:dates] "
       "E[factory:dates] ) ;"},
      {"group with a weight and a JavaScript block",
       "x = (a b) ~2 {% z %};", "x",
       "NAME[x] ( ( ( 'a' ) ' ' ) ( ( 'b' ) ' ' ) W[2] NL[{% z %}] ) ;"},
      {"weights keep their written order", "x = (a) ~1 ~2;", "x",
       "NAME[x] ( ( ( 'a' ) ' ' ) W[1] W[2] ) ;"},
      {"heuristic per character", "x = <0.3> a;", "x",
       "NAME[x] ( H[0.3] ) ( ( 'a' ) ' ' ) ;"},
      {"NL return appending", "x = a {v += b};", "x",
       "NAME[x] ( ( 'a' ) ' ' NL[v += b] ) ;"},
      {"plus and equals may stand apart", "x = a {v + = b};", "x",
       "NAME[x] ( ( 'a' ) ' ' NL[v += b] ) ;"},
      {"empty quotes and a quoted number", "x = a {w = ''} {u = '12'};", "x",
       "NAME[x] ( ( 'a' ) ' ' NL[w = ''] NL[u = '12'] ) ;"},
      {"a JavaScript block spanning lines", "x = a {%\nvar q = 1;\n%};", "x",
       "NAME[x] ( ( 'a' ) ' ' NL[{%\nvar q = 1;\n%}] ) ;"},

      // Character groups.
      {"character group of the top rule gets a space", "TopRule [a b];",
       "TopRule", "NAME[TopRule] ( ( 'a' ) ( 'b' ) ) ' ' ;"},
      {"so does TopGrammar's", "TopGrammar [a];", "TopGrammar",
       "NAME[TopGrammar] ( ( 'a' ) ) ' ' ;"},
      {"other rules' groups get none", "x [a b];", "x",
       "NAME[x] ( ( 'a' ) ( 'b' ) ) ;"},
      {"a group inside a rule body", "x = [a] b;", "x",
       "NAME[x] ( ( ( 'a' ) ) ' ' ) ( ( 'b' ) ' ' ) ;"},
      {"operators inside a group", "x [?ab];", "x",
       "NAME[x] ( ? ( 'a' ) ( 'b' ) ) ;"},
      {"alternatives, stars and subgroups in a group", "x [a|*b (c d)+e];",
       "x",
       "NAME[x] ( ( 'a' ) | * ( 'b' ) ( ( 'c' ) ( 'd' ) ) + ( 'e' ) ) ;"},
      {"weights inside a group", "x [a ~1 {v = w} (b) ~3];", "x",
       "NAME[x] ( ( ( 'a' ) W[1] NL[v = w] ) ( ( 'b' ) W[3] ) ) ;"},
      {"a weighted group in a body", "x = [a|b] ~1;", "x",
       "NAME[x] ( ( ( 'a' ) | ( 'b' ) W[1] ) ' ' ) ;"},
      {"references and heuristics in a group", "x [$y <1> $z ~2];", "x",
       "NAME[x] ( ( REF[y] ) ( H[1] ) ( REF[z] W[2] ) ) ;"},

      // Optional and repeated parts, alternatives, groups.
      {"optional and alternative", "x = ? a b | c;", "x",
       "NAME[x] ? ( ( 'a' ) ' ' ) ( ( 'b' ) ' ' ) | ( ( 'c' ) ' ' ) ;"},
      {"optional word without blanks", "x = ?ab;", "x",
       "NAME[x] ? ( ( 'a' ) ( 'b' ) ' ' ) ;"},
      {"star and plus", "x = * a + b;", "x",
       "NAME[x] * ( ( 'a' ) ' ' ) + ( ( 'b' ) ' ' ) ;"},
      {"prefix operators stack", "x = +*?a;", "x",
       "NAME[x] + * ? ( ( 'a' ) ' ' ) ;"},
      {"nested groups", "x = ((a) | b);", "x",
       "NAME[x] ( ( ( ( 'a' ) ' ' ) ) | ( ( 'b' ) ' ' ) ) ;"},

      // Captures.
      {"capture of a body", "TopRule @= a b;", "TopRule",
       "NAME[TopRule] P[] ( ( 'a' ) ' ' ) ( ( 'b' ) ' ' ) Q[] ;"},
      {"at and equals may stand apart", "x @ = a;", "x",
       "NAME[x] P[] ( ( 'a' ) ' ' ) Q[] ;"},
      {"capture of the top rule's group", "TopRule @[a];", "TopRule",
       "NAME[TopRule] P[] ( ( 'a' ) ) ' ' Q[] ;"},
      {"capture of another rule's group", "x @[a] ~1;", "x",
       "NAME[x] P[] ( ( 'a' ) W[1] ) Q[] ;"},

      // References.
      {"rule references", "x = $y $* $w03;", "x",
       "NAME[x] ( REF[y] ) ( REF[*] ) ( REF[w03] ) ;"},
      {"a handle reference with a weight", "x = $handle:h ~1;", "x",
       "NAME[x] ( S[handle:h] G[handle:h] E[handle:h] W[1] ) ;"},
      {"include references resolve against the including file",
       "x = $include:sub/b.rule:X $include:../y.rule:Y "
       "$include:/abs/c.rule:Z;",
       "x",
       "NAME[x] ( REF[/r/sub/b.rule:X] ) ( REF[/y.rule:Y] ) "
       "( REF[/abs/c.rule:Z] ) ;"},

      // Several rules and parameter lines.
      {"rules after parameter lines", "!p = v;\n!q = w;\nx = a;\ny = b;",
       "y", "NAME[y] ( ( 'b' ) ' ' ) ;"},
      {"a rule named with dots", "a.b = x;", "a.b",
       "NAME[a.b] ( ( 'x' ) ' ' ) ;"},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.name);
    parse_outcome out;
    parse_text(c.text, out);
    EXPECT_EQ(out.result, 0) << out.err.msg;
    EXPECT_EQ(out.rule(c.rule), c.elements);
    EXPECT_EQ(out.pooled_after_parse, 0u);
  }
}

TEST(RuleGrammar, TopCharacterRuleWithoutSpaceOption) {
  cmp_params_t params;
  params.top_char_rule_without_space = true;
  parse_outcome out;
  parse_text("TopRule [a b]; TopGrammar @[c];", out, "/r/main.rule", params);
  ASSERT_EQ(out.result, 0) << out.err.msg;
  EXPECT_EQ(out.rule("TopRule"), "NAME[TopRule] ( ( 'a' ) ( 'b' ) ) ;");
  EXPECT_EQ(out.rule("TopGrammar"), "NAME[TopGrammar] P[] ( ( 'c' ) ) Q[] ;");
}

TEST(RuleGrammar, RuleEntriesRecordFileLineOfSemicolonAndColumnOfName) {
  parse_outcome out;
  parse_text("x = a;\n  yy = b\n  c ;", out, "/r/main.rule");
  ASSERT_EQ(out.result, 0) << out.err.msg;
  ASSERT_EQ(out.rules.count("yy"), 1u);
  const auto& yy = out.rules.at("yy");
  EXPECT_EQ(yy.line, 3);
  EXPECT_EQ(yy.column, 3);
  EXPECT_EQ(out.rules.at("x").line, 1);
  EXPECT_EQ(out.rules.at("x").column, 1);
}

TEST(RuleGrammar, ReferencesRecordTheirPlaceAndIncludesAreQueued) {
  parse_outcome out;
  parse_text("x = a\n   $y $factory:f $include:sub/b.rule:X;\n"
             "z = $include:sub/b.rule:Y $include:/abs/c.rule:Z;",
             out, "/r/a.rule");
  ASSERT_EQ(out.result, 0) << out.err.msg;

  const element_list_t x = out.list("x");
  std::vector<const element_t*> refs;
  for (const element_t& e : x)
    if (e.kind == RULEREF_ELTYPE || e.kind == FACTORY_RULEREF_ELTYPE ||
        e.kind == RULESTART_ELTYPE || e.kind == RULEEND_ELTYPE)
      refs.push_back(&e);
  ASSERT_EQ(refs.size(), 5u);
  struct place {
    std::string value, file;
    int line, column;
  };
  const std::vector<place> expected = {
      {"y", "/r/a.rule", 2, 4},
      {"factory:f", "", -1, -1},  // the start marker has no place
      {"factory:f", "/r/a.rule", 2, 7},
      {"factory:f", "", -1, -1},  // nor has the end marker
      {"/r/sub/b.rule:X", "/r/a.rule", 2, 18},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("reference " + std::to_string(i));
    EXPECT_EQ(refs[i]->value, expected[i].value);
    EXPECT_EQ(refs[i]->file, expected[i].file);
    EXPECT_EQ(refs[i]->line, expected[i].line);
    EXPECT_EQ(refs[i]->column, expected[i].column);
  }

  // Every include reference queues its file, in text order, with its place
  // (a file named twice is queued twice; the driver reads it once).
  struct queued {
    std::string path;
    int line, column;
  };
  const std::vector<queued> queue = {
      {"/r/sub/b.rule", 2, 18}, {"/r/sub/b.rule", 3, 5}, {"/abs/c.rule", 3, 27}};
  ASSERT_EQ(out.includes.size(), queue.size());
  for (const queued& q : queue) {
    SCOPED_TRACE(q.path);
    const auto& entry = out.includes.front();
    EXPECT_EQ(entry.value.toString(Poco::Path::PATH_UNIX), q.path);
    EXPECT_EQ(entry.file, "/r/a.rule");
    EXPECT_EQ(entry.line, q.line);
    EXPECT_EQ(entry.column, q.column);
    EXPECT_EQ(entry.msg, "");
    out.includes.pop();
  }
}

TEST(RuleGrammar, ParameterLinesSetRuleParameters) {
  parse_outcome out;
  parse_text("!p = a;\n!q = b;\n!p = c;\nx = y;", out);
  ASSERT_EQ(out.result, 0) << out.err.msg;
  EXPECT_EQ(out.rule_params, (rule_params_t{{"p", "c"}, {"q", "b"}}));

  // Parameters of one compile are shared by its files: a later file's value
  // replaces an earlier one.
  rule_params_t shared = {{"p", "main"}, {"r", "kept"}};
  parse_outcome included;
  included.rule_params = shared;
  parse_text("!p = included;\nx = y;", included, "/r/inc.rule");
  ASSERT_EQ(included.result, 0) << included.err.msg;
  EXPECT_EQ(included.rule_params,
            (rule_params_t{{"p", "included"}, {"r", "kept"}}));
}

struct error_case {
  const char* name;
  std::string text;
  int result;
  std::string document;  // what() of the rule_syntax_error built from err
};

// The error document of a positioned rule_syntax_error in /r/main.rule;
// `msg` as the parser writes it (the document escapes its backslashes).
std::string doc(const std::string& msg, int line, int column) {
  std::string escaped;
  for (char c : msg) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return "{\"exception\":\"Exception. Rule Syntax Error\", \"info\":{\"msg\":\"" +
         escaped + "\", \"file\":\"/r/main.rule\", \"line\":" +
         std::to_string(line) + ", \"column\":" + std::to_string(column) +
         "}}";
}

TEST(RuleGrammar, BrokenRuleTextsReportWhereAndWhy) {
  const std::string start = "syntax error, unexpected $end, expecting "
                            "VARIABLE_OR_RULENAME or '!'";
  const std::vector<error_case> cases = {
      {"empty file", "", 1, doc(start, 1, 1)},
      {"only a comment", "# nothing\n", 1, doc(start, 1, 10)},
      {"only parameters", "!p = v;", 1, doc(start, 1, 8)},
      {"parameter after a rule", "x = a; !p = v;", 1,
       doc("syntax error, unexpected '!', expecting $end", 1, 8)},
      {"parameter value is a number", "!p = 5;", 1,
       doc("syntax error, unexpected DECIMALNUMBER, expecting "
           "VARIABLE_OR_RULENAME",
           1, 6)},
      {"parameter without equals", "!p v;", 1,
       doc("syntax error, unexpected VARIABLE_OR_RULENAME, expecting '='", 1,
           4)},
      {"parameter without name", "! = v;", 1,
       doc("syntax error, unexpected '=', expecting VARIABLE_OR_RULENAME", 1,
           3)},
      {"parameter value followed by a word", "!p = v x", 1,
       doc("syntax error, unexpected VARIABLE_OR_RULENAME, expecting ';'", 1,
           8)},
      {"rule name alone", "x", 1,
       doc("syntax error, unexpected $end, expecting '=' or '@' or '['", 1,
           2)},
      {"rule name and at", "x @ a;", 1,
       doc("syntax error, unexpected VARIABLE_OR_RULENAME, expecting '=' or "
           "'['",
           1, 5)},
      {"empty rule body", "x = ;", 1,
       doc("syntax error, unexpected ';'", 1, 5)},
      {"missing semicolon at the end", "x = a", 1,
       doc("syntax error, unexpected $end", 1, 6)},
      {"weight without an item", "x = ~1;", 1,
       doc("syntax error, unexpected '~'", 1, 5)},
      {"negative weight", "x = a ~-1;", 1,
       doc("syntax error, unexpected WORD_OR_VALUE, expecting DECIMALNUMBER",
           1, 8)},
      {"weight with a final point", "x = a ~1.;", 1,
       doc("syntax error, unexpected WORD_OR_VALUE, expecting DECIMALNUMBER",
           1, 8)},
      {"heuristic of a name", "x = <a>;", 1,
       doc("syntax error, unexpected VARIABLE_OR_RULENAME, expecting "
           "DECIMALNUMBER",
           1, 6)},
      {"heuristic not closed", "x = <1 a;", 1,
       doc("syntax error, unexpected VARIABLE_OR_RULENAME, expecting '>'", 1,
           8)},
      {"NL return without a name", "x = a {= b};", 1,
       doc("syntax error, unexpected '=', expecting VARIABLE_OR_RULENAME", 1,
           8)},
      {"NL return without equals", "x = a {v b};", 1,
       doc("syntax error, unexpected VARIABLE_OR_RULENAME, expecting '=' or "
           "'+'",
           1, 10)},
      {"NL return with plus alone", "x = a {v + b};", 1,
       doc("syntax error, unexpected VARIABLE_OR_RULENAME, expecting '='", 1,
           12)},
      {"NL return with a number", "x = a {v = 1};", 1,
       doc("syntax error, unexpected DECIMALNUMBER, expecting "
           "VARIABLE_OR_RULENAME or '\\''",
           1, 12)},
      {"NL return quote not closed", "x = a {v = 'b};", 1,
       doc("syntax error, unexpected '}', expecting '\\''", 1, 14)},
      {"NL return quote with nothing", "x = a {v = ' };", 1,
       doc("syntax error, unexpected '}', expecting VARIABLE_OR_RULENAME or "
           "WORD_OR_VALUE or DECIMALNUMBER or '\\''",
           1, 14)},
      {"NL return of two words", "x = a {v = 'b' c'};", 1,
       doc("syntax error, unexpected VARIABLE_OR_RULENAME, expecting '}'", 1,
           16)},
      {"closing bracket without opening", "x = a ]", 1,
       doc("syntax error, unexpected ']'", 1, 7)},
      {"dollar alone", "x = $;", 1, doc("syntax error, unexpected '$'", 1, 5)},
      {"caret", "x = a ^;", 1, doc("syntax error, unexpected '^'", 1, 7)},
      {"backslash token", "x = a\\n;", 1,
       doc("syntax error, unexpected '\\\\'", 1, 6)},
      {"JavaScript block where no NL return may stand", "x = {% a %};", 1,
       doc("syntax error, unexpected JAVASCRIPTNL", 1, 5)},
      {"word after a rule's bracket group", "x [a] b;", 1,
       doc("syntax error, unexpected VARIABLE_OR_RULENAME, expecting ';'", 1,
           7)},
      {"error on a later line", "x = a;\ny = b\n  ] ;", 1,
       doc("syntax error, unexpected ']'", 3, 3)},
      {"carriage returns are no line ends", "x = a;\ry = ;", 1,
       doc("syntax error, unexpected ';'", 1, 12)},
      {"column after a block spanning lines", "x = a {%\n%} ]", 1,
       doc("syntax error, unexpected ']'", 2, 6)},
      {"rule defined twice in one file", "x = a; x = b;", 1,
       doc("finished defininig rule with name: x, but rule with that name is "
           "already defined elsewhere",
           1, 13)},
      {"include reference without a file", "x = a $include:Name;", 1,
       doc("Illegal rule reference:include:Name", 1, 7)},
      {"include reference with a drive-letter file", "x = $include:a:Name;",
       1, doc("Illegal rule reference:include:a:Name", 1, 5)},
      {"handle reference with a file", "x = a\n  $handle:x.rule:Name;", 1,
       doc("Illegal rule reference:handle:x.rule:Name", 2, 3)},
      {"unknown scheme", "x = $other:Name;", 1,
       doc("Illegal rule reference:other:Name", 1, 5)},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    parse_outcome out;
    parse_text(c.text, out);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(rule_syntax_error(out.err).what(), c.document);
    // The parser's own clean-up has freed every value of the failed parse.
    EXPECT_EQ(out.pooled_after_parse, 0u);
  }
}

// Whether `line` and `column` name a place of `text`: a line of it (a final
// line end opens no new line; an empty text has line 1) and a column of that
// line or just after its last byte.
bool place_exists(const std::string& text, int line, int column) {
  std::vector<std::size_t> lengths = {0};
  for (char c : text) {
    if (c == '\n')
      lengths.push_back(0);
    else
      ++lengths.back();
  }
  if (lengths.size() > 1 && lengths.back() == 0) lengths.pop_back();
  return line >= 1 && static_cast<std::size_t>(line) <= lengths.size() &&
         column >= 1 &&
         static_cast<std::size_t>(column) <= lengths[line - 1] + 1;
}

// A text that ends where a token is still needed fails at its end: on its
// last line, just after its last byte (a line end that closes the last line
// left out), whatever the text ends with.
TEST(RuleGrammar, AnErrorAtTheEndOfTheTextStandsWhereTheTextEnds) {
  const std::string end = "syntax error, unexpected $end";
  const std::string first = end + ", expecting VARIABLE_OR_RULENAME or '!'";
  const std::vector<error_case> cases = {
      {"an open group, no line feed", "x = a;\nTopRule = (a b", 1,
       doc(end, 2, 15)},
      {"an open group and a line feed", "x = a;\nTopRule = (a b\n", 1,
       doc(end, 2, 15)},
      {"carriage return and line feed", "x = a;\r\nTopRule = (a b\r\n", 1,
       doc(end, 2, 15)},
      {"empty lines after the text", "x = a\n\n\n", 1, doc(end, 3, 1)},
      {"blanks after the last token", "x = a \t\n", 1, doc(end, 1, 8)},
      {"inside a comment", "x = a # no semicolon", 1, doc(end, 1, 21)},
      {"a comment and a line feed", "x = a\n# none\n", 1, doc(end, 2, 7)},
      {"after a JavaScript block spanning lines", "x = a {% q\n  = 1; %}", 1,
       doc(end, 2, 10)},
      {"inside a quoted value", "x = a {v = 'b", 1,
       doc(end + ", expecting '\\''", 1, 14)},
      {"a NUL byte ends the text", std::string("x = a\n\0;", 8), 1,
       doc(end, 1, 6)},
      {"empty text", "", 1, doc(first, 1, 1)},
      {"only a line feed", "\n", 1, doc(first, 1, 1)},
      {"only comments", "# a\n# bc", 1, doc(first, 2, 5)},
      // An unfinished block is no block: its "%" is the fault, not the end.
      {"inside an unfinished JavaScript block", "x = a {% q = 1;\n", 1,
       doc("syntax error, unexpected WORD_OR_VALUE, expecting "
           "VARIABLE_OR_RULENAME",
           1, 8)},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    parse_outcome out;
    parse_text(c.text, out);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(rule_syntax_error(out.err).what(), c.document);
    const std::string read = c.text.substr(0, c.text.find('\0'));
    EXPECT_TRUE(place_exists(read, out.err.line, out.err.column))
        << out.err.line << ":" << out.err.column;
  }
}

TEST(RuleGrammar, FirstDefinitionSurvivesASecondOne) {
  parse_outcome out;
  parse_text("x = a; y = c; x = b;", out);
  ASSERT_EQ(out.result, 1);
  ASSERT_EQ(out.rules.size(), 2u);
  EXPECT_EQ(out.rule("x"), "NAME[x] ( ( 'a' ) ' ' ) ;");
}

// The parameter is set as soon as its value is read; a syntax error before
// the ";" then frees the two strings once (not once in the action and again
// in the parser's clean-up).
TEST(RuleGrammar, ParameterLineBrokenAfterItsValueFreesEachStringOnce) {
  parse_outcome out;
  parse_text("!p = v x", out);
  EXPECT_EQ(out.result, 1);
  EXPECT_EQ(out.err.msg,
            "syntax error, unexpected VARIABLE_OR_RULENAME, expecting ';'");
  EXPECT_EQ(out.rule_params, (rule_params_t{{"p", "v"}}));
  EXPECT_EQ(out.pooled_after_parse, 0u);
}

// One rule with more pending symbols than the parser's stack holds (500000
// entries) is refused with a message that says so, at the place in the rule
// where the stack ran full; everything on the stack is freed.
TEST(RuleGrammar, RuleTooLargeForTheParserStackIsReported) {
  auto alternatives = [](int n) {
    std::string text = "x = a";
    for (int i = 1; i < n; ++i) text += " | a";
    return text + ";";
  };
  auto sequence = [](int n) {
    std::string text = "x =";
    for (int i = 0; i < n; ++i) text += " a";
    return text + ";";
  };
  struct stack_case {
    const char* name;
    std::string text;
    int column;  // of the token read when the stack ran full (line 1)
  };
  // Each "a" of a sequence stands at column 5 + 2k, each alternative's at
  // 5 + 4k: the stack runs full at the 499,997th item, or the 249,999th
  // alternative (its "a" and the "|" before it take two entries).
  const std::vector<stack_case> cases = {
      {"alternatives", alternatives(300000), 999997},
      {"items of a sequence", sequence(500000), 999997},
      // The 499,997th "(" or "?" (the k-th from 0 at column 5 + k).
      {"nested groups", "x = " + std::string(500000, '(') + "a" +
                            std::string(500000, ')') + ";", 500001},
      // Every "?" waits on the stack for its operand.
      {"prefix operators", "x = " + std::string(500000, '?') + " a;", 500001},
  };
  for (const stack_case& c : cases) {
    SCOPED_TRACE(c.name);
    parse_outcome out;
    parse_text(c.text, out);
    EXPECT_EQ(out.result, 2);
    EXPECT_EQ(out.err.msg,
              "Too many alternatives or items, or too deep a nesting, in one "
              "rule: the rule parser holds at most 500000 pending symbols; "
              "split the rule into smaller rules");
    EXPECT_EQ(out.err.file, "/r/main.rule");
    EXPECT_EQ(out.err.line, 1);
    EXPECT_EQ(out.err.column, c.column);
    EXPECT_EQ(out.pooled_after_parse, 0u);
  }

  // Just within the stack, the same shapes are fine.
  for (const std::string& fits :
       {alternatives(200000), sequence(400000),
        "x = " + std::string(100000, '?') + " a;"}) {
    parse_outcome out;
    parse_text(fits, out);
    EXPECT_EQ(out.result, 0) << out.err.msg;
  }
}

// An exception from inside an action leaves yyparse without its clean-up:
// the pool still holds the values waiting on the stack (and the stack,
// grown past its first block) and frees them with the scanner object.  The
// sanitizer build checks that nothing leaks.
TEST(RuleGrammar, ExceptionFromAnActionLeaksNothing) {
  cmp_params_t params;
  params.stop_word_wildcards = true;  // but no stop-word set
  // The first word comes after a rule already registered and after values
  // and 300 operators waiting on the stack.
  const std::string text = "x = $a;\nz = <1> $y {% c %} (<2>) ~1 " +
                           std::string(300, '?') + " the;";
  parse_outcome out;
  Poco::Path file("/r/main.rule", Poco::Path::PATH_UNIX);
  rule_scanner scanner(text);
  try {
    scanner.parse(params, nullptr, out.rules, file, out.includes,
                  out.rule_params, out.err);
    FAIL() << "no error raised";
  } catch (const rule_syntax_error& e) {
    EXPECT_STREQ(e.what(),
                 "{\"exception\":\"Exception. Rule Syntax Error\", "
                 "\"info\":{\"msg\":\"Cannot add wildcard to stop word: "
                 "the, because stop_words is not correctly initialized\"}}");
  }
  EXPECT_GE(scanner.pooled_values(), 5u);
  EXPECT_EQ(out.rules.size(), 1u);  // x
}

TEST(RuleGrammar, StopWordsAreWidenedExactly) {
  cmp_params_t params;
  params.stop_word_wildcards = true;
  auto words = std::make_shared<stop_word_set_t>();
  words->insert("the");
  words->insert("a|b");
  parse_outcome out;
  parse_text("x = the The ~1 [the] a\\|b;", out, "/r/main.rule", params, words);
  ASSERT_EQ(out.result, 0) << out.err.msg;
  EXPECT_EQ(out.rule("x"),
            "NAME[x] "
            "( ( ( 't' ) ( 'h' ) ( 'e' ) ' ' ) | ( REF[w03] ) ) "
            "( ( 'T' ) ( 'h' ) ( 'e' ) ' ' W[1] ) "
            "( ( ( 't' ) ( 'h' ) ( 'e' ) ) ' ' ) "
            "( ( ( 'a' ) ( '|' ) ( 'b' ) ' ' ) | ( REF[w03] ) ) ;");
}

}  // namespace
