// Tests of the rule-language scanner: tokens, values, lines and columns,
// and that a fatal scanner error is thrown instead of ending the process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler_test_util.h"
#include "rule_grammar.h"
#include "rule_lexer.h"
#include "rule_scanner.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using compiler_test::quote_byte;

// Every token of `text` up to the end of input, each as NAME[value] (named
// tokens) or the byte in quotes (single characters), then @line:column
// with the scanner's line and the token's first column.  The end of input
// is END, which stands where the text ends: on its last line (a final line
// end opens no new one), just after its last byte.
std::string scan_all(const std::string& text) {
  rule_scanner scanner(text);
  YYLTYPE loc = {1, 1, 1, 1};
  std::string out;
  for (int guard = 0; guard < 1000; ++guard) {
    YYSTYPE value;
    value.str = nullptr;
    const int token = yylex(&value, &loc, scanner.get());
    std::string shown;
    switch (token) {
      case 0: shown = "END"; break;
      case VARIABLE_OR_RULENAME: shown = "NAME[" + *value.str + "]"; break;
      case WORD_OR_VALUE: shown = "WORD[" + *value.str + "]"; break;
      case RULEREFERENCE: shown = "REF[" + *value.str + "]"; break;
      case DECIMALNUMBER: shown = "NUM[" + *value.str + "]"; break;
      case JAVASCRIPTNL: shown = "JS[" + *value.str + "]"; break;
      default:
        shown = token < 256 ? quote_byte(static_cast<unsigned char>(token))
                            : "TOKEN" + std::to_string(token);
    }
    if (!out.empty()) out += ' ';
    out += shown + "@" + std::to_string(yyget_lineno(scanner.get())) + ":" +
           std::to_string(loc.first_column);
    if (token == 0) break;
  }
  return out;
}

struct scan_case {
  const char* name;
  std::string text;
  std::string tokens;
};

TEST(RuleLexer, CutsTextIntoTokensWithValuesAndPlaces) {
  const std::vector<scan_case> cases = {
      {"a rule", "TopRule = a;",
       "NAME[TopRule]@1:1 '='@1:9 NAME[a]@1:11 ';'@1:12 END@1:13"},
      {"empty text", "", "END@1:1"},
      {"end without line feed", "TopRule = a",
       "NAME[TopRule]@1:1 '='@1:9 NAME[a]@1:11 END@1:12"},
      {"end after line feed", "TopRule = a\n",
       "NAME[TopRule]@1:1 '='@1:9 NAME[a]@1:11 END@1:12"},
      {"end after a carriage return and line feed", "TopRule = a\r\n",
       "NAME[TopRule]@1:1 '='@1:9 NAME[a]@1:11 END@1:12"},
      {"empty lines at the end are lines", "a\n\n\n", "NAME[a]@1:1 END@3:1"},
      {"only a line feed", "\n", "END@1:1"},
      {"end inside a comment", "a # c\n", "NAME[a]@1:1 END@1:6"},
      {"blanks at the end", "a  \t", "NAME[a]@1:1 END@1:5"},
      {"tab and blank are skipped", "\t x", "NAME[x]@1:3 END@1:4"},
      {"carriage return does not count lines", "a\rb\r\nc",
       "NAME[a]@1:1 NAME[b]@1:3 NAME[c]@2:1 END@2:2"},

      // Names and words.
      {"names", "abc a.b/c _x A9",
       "NAME[abc]@1:1 NAME[a.b/c]@1:5 NAME[_x]@1:11 NAME[A9]@1:14 END@1:16"},
      {"a name running on into word bytes is a word", "abc:def to-do a%b",
       "WORD[abc:def]@1:1 WORD[to-do]@1:9 WORD[a%b]@1:15 END@1:18"},
      {"other word bytes", "\"q\" & ` , \x01 \x7F",
       "WORD[\"q\"]@1:1 WORD[&]@1:5 WORD[`]@1:7 WORD[,]@1:9 WORD[\x01]@1:11 "
       "WORD[\x7F]@1:13 END@1:14"},
      {"bytes above 127 are word bytes", "\xC3\xA9t\xC3 \xFF",
       "WORD[\xC3\xA9t\xC3]@1:1 WORD[\xFF]@1:6 END@1:7"},
      {"escaped specials stay in the word", "x\\;y x\\\\y a\\|b\\$",
       "WORD[x;y]@1:1 WORD[x\\y]@1:6 WORD[a|b$]@1:11 END@1:17"},
      {"a backslash before a byte that is not escapable", "a\\n \\%",
       "NAME[a]@1:1 '\\'@1:2 NAME[n]@1:3 '\\'@1:5 WORD[%]@1:6 END@1:7"},

      // Numbers.
      {"numbers", "12 1.5 .5",
       "NUM[12]@1:1 NUM[1.5]@1:4 NUM[.5]@1:8 END@1:10"},
      {"number-like words", "1. . 1.2.3 12a",
       "WORD[1.]@1:1 WORD[.]@1:4 WORD[1.2.3]@1:6 WORD[12a]@1:12 END@1:15"},

      // References.
      {"plain and starred references", "$Name $* $factory:*",
       "REF[$Name]@1:1 REF[$*]@1:7 REF[$factory:*]@1:10 END@1:20"},
      {"include reference with a path", "$include:../x/y.rule:Baz",
       "REF[$include:../x/y.rule:Baz]@1:1 END@1:25"},
      {"a reference takes its longest prefix", "$a1:b $include:my-file.rule:X",
       "REF[$a1]@1:1 WORD[:b]@1:4 REF[$include:my]@1:7 "
       "WORD[-file.rule:X]@1:18 END@1:30"},
      {"scheme without a name", "$factory: x",
       "REF[$factory]@1:1 WORD[:]@1:9 NAME[x]@1:11 END@1:12"},
      {"a lone dollar", "$1 $", "'$'@1:1 NUM[1]@1:2 '$'@1:4 END@1:5"},

      // Single characters and comments.
      {"every single-character token",
       "! ' ( ) + ; < = > ? @ [ ] ^ ~ | * } $ { \\",
       "'!'@1:1 '''@1:3 '('@1:5 ')'@1:7 '+'@1:9 ';'@1:11 '<'@1:13 "
       "'='@1:15 '>'@1:17 '?'@1:19 '@'@1:21 '['@1:23 ']'@1:25 '^'@1:27 "
       "'~'@1:29 '|'@1:31 '*'@1:33 '}'@1:35 '$'@1:37 '{'@1:39 '\\'@1:41 "
       "END@1:42"},
      {"star and brace never belong to a word", "a*b}c",
       "NAME[a]@1:1 '*'@1:2 NAME[b]@1:3 '}'@1:4 NAME[c]@1:5 END@1:6"},
      {"a comment ends the line", "ab#cd ; x\ny",
       "NAME[ab]@1:1 NAME[y]@2:1 END@2:2"},
      {"text ends at the first NUL byte", std::string("a\0b", 3),
       "NAME[a]@1:1 END@1:2"},

      // JavaScript blocks.
      {"block with a doubled brace", "{% if (a) {b}} %}",
       "JS[{% if (a) {b}} %}]@1:1 END@1:18"},
      {"doubled brace at the start", "{%}} x %}", "JS[{%}} x %}]@1:1 END@1:10"},
      {"single brace at the start is no block", "{%} x %}",
       "'{'@1:1 WORD[%]@1:2 '}'@1:3 NAME[x]@1:5 WORD[%]@1:7 '}'@1:8 "
       "END@1:9"},
      {"brace after percent and a byte must be doubled", "{% a%b} %}",
       "'{'@1:1 WORD[%]@1:2 WORD[a%b]@1:4 '}'@1:7 WORD[%]@1:9 '}'@1:10 "
       "END@1:11"},
      {"doubled after percent and a byte", "{% a%b}} %}",
       "JS[{% a%b}} %}]@1:1 END@1:12"},
      {"shortest block", "{%a%}", "JS[{%a%}]@1:1 END@1:6"},
      {"the first end reached ends the block", "{% a %} b %}",
       "JS[{% a %}]@1:1 NAME[b]@1:9 WORD[%]@1:11 '}'@1:12 END@1:13"},
      {"percent percent brace does not end it", "{% %%} %}",
       "'{'@1:1 WORD[%]@1:2 WORD[%%]@1:4 '}'@1:6 WORD[%]@1:8 '}'@1:9 "
       "END@1:10"},
      {"unfinished block", "{% a",
       "'{'@1:1 WORD[%]@1:2 NAME[a]@1:4 END@1:5"},
      {"a block spanning lines ends the text", "x {%a\nbc%}",
       "NAME[x]@1:1 JS[{%a\nbc%}]@2:3 END@2:5"},
      {"a block spanning lines", "{%a\nb%}x",
       "JS[{%a\nb%}]@2:1 NAME[x]@2:7 END@2:5"},
  };
  for (const scan_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan_all(c.text), c.tokens);
  }
}

// flex's default reaction to a fatal error is exit(); the scanner must
// throw the library's error and stay destroyable instead.
TEST(RuleLexer, FatalScannerErrorThrowsInsteadOfExiting) {
  yyscan_t raw = nullptr;
  ASSERT_EQ(yylex_init(&raw), 0);
  std::unique_ptr<void, int (*)(yyscan_t)> scanner(raw, yylex_destroy);
  try {
    yyset_lineno(1, scanner.get());  // no buffer yet: a fatal error
    FAIL() << "no error raised";
  } catch (const rule_syntax_error& e) {
    EXPECT_STREQ(e.what(),
                 "{\"exception\":\"Exception. Rule Syntax Error\", "
                 "\"info\":{\"msg\":\"Rule scanner failed:yyset_lineno "
                 "called with no buffer\"}}");
  }
}

// A scanner object made without rule_scanner has no pool for its token
// strings: that is an error, not a crash.
TEST(RuleLexer, ScannerWithoutValuePoolIsRefused) {
  yyscan_t raw = nullptr;
  ASSERT_EQ(yylex_init(&raw), 0);
  std::unique_ptr<void, int (*)(yyscan_t)> scanner(raw, yylex_destroy);
  yy_scan_string("x = a;", scanner.get());
  YYSTYPE value;
  YYLTYPE loc = {1, 1, 1, 1};
  EXPECT_THROW(yylex(&value, &loc, scanner.get()), value_error);
}

}  // namespace
