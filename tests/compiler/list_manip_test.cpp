// Tests of element-list construction: words and their characters,
// reference classification and include resolution, rule registration,
// top-rule spaces and stop-word widening.
#include "list_manip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler_test_util.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using compiler_test::render;
using owned_list = std::unique_ptr<element_list_t>;

// The pieces of a split, each as its bytes in hex, joined by "|".
std::string pieces_of(const std::string& bytes) {
  // Builds the result from the pieces returned by split_utf8_characters. Each piece is an offset
  // and a length into `bytes`, and every byte of a piece is printed as two hex digits, so "ab"
  // becomes "61|62" and "\xC3\xA9" becomes "C3A9".
  std::string out;
  for (const compiler_internal::utf8_piece_t& p :
       compiler_internal::split_utf8_characters(bytes)) {
    // The bar goes only between pieces, so a one-piece split has none and an empty input gives "".
    if (!out.empty()) out += '|';
    for (std::size_t i = 0; i < p.length; ++i) {
      // "%02X" of a value from 0 to 255 writes exactly two digits, and the terminating NUL fits in
      // the remaining room.
      char buf[4];
      // The cast to unsigned char keeps bytes from 0x80 up at two digits; where char is signed, a
      // plain char would be sign-extended to a wide hex number that snprintf cuts short.
      std::snprintf(buf, sizeof buf, "%02X",
                    static_cast<unsigned char>(bytes[p.offset + i]));
      out += buf;
    }
  }
  return out;
}

// Well-formed sequences of two to four bytes stay together as one piece, including the edges of
// each range. Every byte of a malformed sequence (cut short, overlong, a surrogate, above
// U+10FFFF, or a stray continuation) becomes its own piece, and the byte after it is never taken
// into it.
TEST(ListManip, SplitsWellFormedUtf8IntoCharactersAndKeepsOtherBytesAlone) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string pieces;
  };
  // The NUL case builds its string with an explicit length of 3, because a bare literal would stop
  // at the NUL; the split keeps the NUL as a piece of its own.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"ASCII", "ab", "61|62"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "C3A9|E282AC|F09F9880"},
      {"edges of the ranges", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"
                              "\xF4\x8F\xBF\xBF",
       "C280|DFBF|E0A080|EFBFBF|F48FBFBF"},
      // A lead byte whose sequence is cut short stands alone, and the byte
      // after it is not swallowed.
      {"lead byte before ASCII", "a\xC3" "b", "61|C3|62"},
      {"truncated at the end", "\xE2\x82", "E2|82"},
      {"stray continuation bytes", "\x80\xBF", "80|BF"},
      {"overlong forms", "\xC0\xAF\xC1\x81\xE0\x80\xAF", "C0|AF|C1|81|E0|80|AF"},
      {"surrogate", "\xED\xA0\x80", "ED|A0|80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", "F4|90|80|80|F5|80"},
      {"invalid byte FF before a valid character", "\xFF\xC3\xA9", "FF|C3A9"},
      {"NUL byte", std::string("a\0b", 3), "61|00|62"},
  };
  for (const Case& c : cases) {
    // All cases share the one EXPECT below, so the trace adds the case name to any failure.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pieces_of(c.bytes), c.pieces);
  }
}

// Each character found by the UTF-8 split becomes one parenthesised group of its bytes, and
// malformed bytes become one-byte groups. With `space` set, a ' ' element is appended after the
// groups, so an empty word yields only "' '".
TEST(ListManip, NewWordMakesOneGroupPerCharacter) {
  struct Case {
    const char* name;
    std::string word;
    bool space;
    std::string elements;
  };
  const std::vector<Case> cases = {
      {"one letter with a space", "a", true, "( 'a' ) ' '"},
      {"one letter without", "a", false, "( 'a' )"},
      {"two letters", "ab", true, "( 'a' ) ( 'b' ) ' '"},
      {"two-byte character", "\xC3\xA9", false, "( '\\xC3' '\\xA9' )"},
      {"malformed bytes are kept as written", "a\xC3" "b\xFF", false,
       "( 'a' ) ( '\\xC3' ) ( 'b' ) ( '\\xFF' )"},
      {"empty word", "", true, "' '"},
  };
  cmp_params_t params;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The word is copied because new_word takes a pointer to a modifiable string, while the case
    // table is const.
    std::string word = c.word;
    // new_word returns a list it allocated; owned_list takes it so each case frees its list.
    owned_list l(list_manip::new_word(&word, params, c.space));
    EXPECT_EQ(render(*l), c.elements);
    // Elements built straight from a word carry no source place: the file is empty and the line
    // and column are -1.
    for (const element_t& e : *l) {
      EXPECT_EQ(e.file, "");
      EXPECT_EQ(e.line, -1);
      EXPECT_EQ(e.column, -1);
    }
  }
}

TEST(ListManip, MarkersAroundLists) {
  owned_list empty(new element_list_t);
  // Parenthesising an empty list still adds both markers.
  list_manip::put_parentheses(empty.get());
  EXPECT_EQ(render(*empty), "( )");

  cmp_params_t params;
  std::string a = "a", b = "b";
  owned_list l(list_manip::new_word(&a, params, false));
  owned_list r(list_manip::new_word(&b, params, false));
  // The elements of r are moved after l's with a "|" between them, which leaves r empty.
  list_manip::connect_by_or(l.get(), r.get());
  EXPECT_TRUE(r->empty());
  // Each prefix operator goes onto the front of the list, so the last one added ("+") is leftmost.
  // add_parsevar brackets the whole list at that moment with P[] and Q[], which is why "?" ends up
  // inside the capture while "*" and "+" are outside it.
  list_manip::add_optional(l.get());
  list_manip::add_parsevar(l.get(), params);
  list_manip::add_kleene(l.get());
  list_manip::add_plus_kleene(l.get());
  // end_rule appends ";" at the very end, after the Q[] marker.
  list_manip::end_rule(l.get());
  EXPECT_EQ(render(*l), "+ * P[] ? ( 'a' ) | ( 'b' ) Q[] ;");

  std::string c = "c";
  owned_list front(list_manip::new_word(&c, params, false));
  // The elements of `front` are moved in before l's, which empties `front`.
  list_manip::add_to_beginning(l.get(), front.get());
  EXPECT_TRUE(front->empty());
  EXPECT_EQ(render(*l), "( 'c' ) + * P[] ? ( 'a' ) | ( 'b' ) Q[] ;");
}

// elements_or_error holds the rendered list for a legal reference, and the error message for an
// illegal one.
struct ref_case {
  const char* name;
  std::string text;
  bool legal;
  std::string elements_or_error;
  std::string queued;  // "" when nothing is queued
};

// "$Name" and "$*" give one REF, while factory and handle references expand to start, get and end
// markers. Include paths are resolved against the including file's folder: backslashes and doubled
// separators are normalised and ".." is applied. A file part of a single letter is refused as a
// drive letter, but "x/a" is accepted.
TEST(ListManip, NewRulerefClassifiesResolvesAndQueues) {
  const std::vector<ref_case> cases = {
      {"plain", "$Name", true, "REF[Name]", ""},
      {"star", "$*", true, "REF[*]", ""},
      {"factory", "$factory:dates", true,
       "S[factory:dates] G[factory:dates] E[factory:dates]", ""},
      {"handle", "$handle:x", true, "S[handle:x] G[handle:x] E[handle:x]",
       ""},
      {"handle with a folder but no file", "$handle:dir/:Name", true,
       "S[handle:dir/:Name] G[handle:dir/:Name] E[handle:dir/:Name]", ""},
      {"include beside the file", "$include:b.rule:X", true,
       "REF[/r/b.rule:X]", "/r/b.rule"},
      {"include in a subfolder", "$include:sub/b.rule:X", true,
       "REF[/r/sub/b.rule:X]", "/r/sub/b.rule"},
      {"include in a parent folder", "$include:../x/y.rule:Baz", true,
       "REF[/x/y.rule:Baz]", "/x/y.rule"},
      {"include with an absolute folder", "$include:/abs/c.rule:Y", true,
       "REF[/abs/c.rule:Y]", "/abs/c.rule"},
      {"include with backslashes and doubled separators",
       "$include:sub\\\\deep//b.rule:X", true, "REF[/r/sub/deep/b.rule:X]",
       "/r/sub/deep/b.rule"},
      {"include with a one-letter file after a folder", "$include:x/a:Name",
       true, "REF[/r/x/a:Name]", "/r/x/a"},
      {"include without a file", "$include:Name", false,
       "Illegal rule reference:include:Name", ""},
      {"include with a drive-letter file", "$include:a:Name", false,
       "Illegal rule reference:include:a:Name", ""},
      {"handle with a file", "$handle:x.rule:Name", false,
       "Illegal rule reference:handle:x.rule:Name", ""},
      {"factory with a file", "$factory:f.rule:Name", false,
       "Illegal rule reference:factory:f.rule:Name", ""},
      {"unknown scheme", "$other:Name", false,
       "Illegal rule reference:other:Name", ""},
      {"no rule name", "$factory:", false, "Illegal rule reference:factory:",
       ""},
      {"nothing after the dollar", "$", false, "Illegal rule reference:", ""},
  };
  cmp_params_t params;
  for (const ref_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    // The preset value makes an illegal case show that a message was actually written, rather than
    // left as it was.
    std::string err = "untouched";
    include_queue_t includes;
    // The folder of the including file, /r, is the base for relative includes: "sub/b.rule"
    // becomes "/r/sub/b.rule" and "../x/y.rule" becomes "/x/y.rule".
    Poco::Path file("/r/a.rule", Poco::Path::PATH_UNIX);
    list_manip::list out = nullptr;
    // The 4 and 9 are the line and column of the reference; they reappear on the reference element
    // and on the queued include entry.
    const bool legal = list_manip::new_ruleref(&text, out, params, err,
                                               includes, file, 4, 9);
    // Ownership is taken before the asserts, so an ASSERT that leaves the test early still frees
    // the list.
    owned_list owned(out);
    ASSERT_EQ(legal, c.legal);
    if (!legal) {
      EXPECT_EQ(err, c.elements_or_error);
      // An illegal reference produces no list and queues no include.
      EXPECT_EQ(out, nullptr);
      EXPECT_TRUE(includes.empty());
      continue;
    }
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(render(*out), c.elements_or_error);
    // Only the reference element itself has a place.
    for (const element_t& e : *out) {
      // Only the RULEREF or FACTORY_RULEREF element gets the place; the S and E markers around a
      // factory or handle reference keep an empty file and -1.
      const bool is_ref =
          e.kind == RULEREF_ELTYPE || e.kind == FACTORY_RULEREF_ELTYPE;
      EXPECT_EQ(e.file, is_ref ? "/r/a.rule" : "");
      EXPECT_EQ(e.line, is_ref ? 4 : -1);
      EXPECT_EQ(e.column, is_ref ? 9 : -1);
    }
    if (c.queued.empty()) {
      EXPECT_TRUE(includes.empty());
    } else {
      // A legal include queues exactly one entry: the resolved path, the including file and the
      // place of the reference.
      ASSERT_EQ(includes.size(), 1u);
      EXPECT_EQ(includes.front().value.toString(Poco::Path::PATH_UNIX),
                c.queued);
      EXPECT_EQ(includes.front().file, "/r/a.rule");
      EXPECT_EQ(includes.front().line, 4);
      EXPECT_EQ(includes.front().column, 9);
    }
  }
}

// This overload takes no include queue, file or place, so even a legal reference such as "$w03"
// (the rule the stop-word alternative uses) is left without a place.
TEST(ListManip, BuiltInReferenceHasNoPlace) {
  cmp_params_t params;
  std::string text = "$w03", err;
  list_manip::list out = nullptr;
  ASSERT_TRUE(list_manip::new_ruleref(&text, out, params, err));
  owned_list owned(out);
  ASSERT_EQ(owned->size(), 1u);
  EXPECT_EQ(owned->front().kind, RULEREF_ELTYPE);
  EXPECT_EQ(owned->front().value, "w03");
  EXPECT_EQ(owned->front().file, "");
  EXPECT_EQ(owned->front().line, -1);
  EXPECT_EQ(owned->front().column, -1);
}

TEST(ListManip, RuleDefinedTwiceKeepsTheFirstEntry) {
  rule_table_t rules;
  cmp_params_t params;
  Poco::Path file("/r/a.rule", Poco::Path::PATH_UNIX);
  std::string name = "x", a = "a", b = "b", err = "untouched";

  owned_list first(list_manip::new_rule(&name));
  owned_list first_body(list_manip::new_word(&a, params, true));
  // The word's body goes after the NAME[x] element that new_rule made.
  list_manip::add_to_end(first.get(), first_body.get());
  ASSERT_TRUE(list_manip::add_to_elements_per_rule(rules, first.get(), err,
                                                   file, 3, 5));
  // On success the preset "untouched" is replaced by an empty message.
  EXPECT_EQ(err, "");

  owned_list second(list_manip::new_rule(&name));
  owned_list second_body(list_manip::new_word(&b, params, true));
  list_manip::add_to_end(second.get(), second_body.get());
  // A second rule with the same name is refused with the message below and does not overwrite the
  // first entry.
  EXPECT_FALSE(list_manip::add_to_elements_per_rule(rules, second.get(), err,
                                                    file, 7, 1));
  EXPECT_EQ(err,
            "finished defininig rule with name: x, but rule with that name is "
            "already defined elsewhere");

  ASSERT_EQ(rules.size(), 1u);
  const auto& entry = rules.at("x");
  // The stored body is read back through unpack, given the rule name and file, and matches what
  // the first registration held, not the "b" body.
  EXPECT_EQ(render(entry.body.unpack("x", "/r/a.rule")), "NAME[x] ( 'a' ) ' '");
  EXPECT_EQ(render(*first), "NAME[x] ( 'a' ) ' '");  // still the caller's
  EXPECT_EQ(entry.line, 3);
  EXPECT_EQ(entry.column, 5);
}

// A ' ' is appended to the content only when the rule is named exactly TopRule or TopGrammar (so
// "toprule" gets none) and top_char_rule_without_space is off.
TEST(ListManip, SpaceOnlyAfterTopRuleCharacterGroups) {
  struct Case {
    std::string rule;
    bool without_space;
    bool spaced;
  };
  const std::vector<Case> cases = {
      {"TopRule", false, true},     {"TopGrammar", false, true},
      {"Other", false, false},      {"toprule", false, false},
      {"TopRule", true, false},     {"TopGrammar", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule + (c.without_space ? " without space" : ""));
    // Fresh parameters in each case keep one case's option from carrying into the next.
    cmp_params_t params;
    params.top_char_rule_without_space = c.without_space;
    std::string name = c.rule;
    owned_list rule(list_manip::new_rule(&name));
    owned_list content(new element_list_t);
    list_manip::add_space_if_top_rule(rule.get(), content.get(), params);
    EXPECT_EQ(render(*content), c.spaced ? "' '" : "");
  }
}

// With wildcards on, a word found in the set becomes an alternative between its parenthesised list
// and ( REF[w03] ), and the whole is wrapped in parentheses. The lookup is case-sensitive, so
// "The" stays as it was, and with wildcards off nothing is widened.
TEST(ListManip, StopWordsGetTheWildcardAlternative) {
  auto words = std::make_shared<stop_word_set_t>();
  words->insert("the");
  cmp_params_t params;
  // These parameters serve only the error check at the end; the table loop uses its own `p`.
  params.stop_word_wildcards = true;

  struct Case {
    std::string word;
    bool wildcards;
    std::string elements;
  };
  const std::string the = "( ( ( 't' ) ( 'h' ) ( 'e' ) ' ' ) | ( REF[w03] ) )";
  const std::vector<Case> cases = {
      {"the", true, the},
      {"The", true, "( ( 'T' ) ( 'h' ) ( 'e' ) ' ' )"},
      {"the", false, "( ( 't' ) ( 'h' ) ( 'e' ) ' ' )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + (c.wildcards ? " with wildcards" : ""));
    cmp_params_t p;
    p.stop_word_wildcards = c.wildcards;
    std::string word = c.word;
    owned_list l(list_manip::new_word(&word, p, true));
    list_manip::put_parentheses(l.get());
    list_manip::apply_stop_words(l.get(), p, words, &word);
    EXPECT_EQ(render(*l), c.elements);
  }

  // Wildcards asked for without a set: an error, the list left whole.
  stop_word_set_ptr_t none;
  std::string word = "the";
  owned_list l(list_manip::new_word(&word, params, true));
  try {
    // Wildcards switched on with a null set pointer raise a rule_syntax_error whose document
    // carries only the message, with no file or place.
    list_manip::apply_stop_words(l.get(), params, none, &word);
    FAIL() << "no error raised";
  } catch (const rule_syntax_error& e) {
    EXPECT_STREQ(e.what(),
                 "{\"exception\":\"Exception. Rule Syntax Error\", "
                 "\"info\":{\"msg\":\"Cannot add wildcard to stop word: the, "
                 "because stop_words is not correctly initialized\"}}");
  }
  // Without wildcards the missing set does not matter.
  cmp_params_t off;
  // Here the wildcard option is off, so the same null set is never needed and no exception is
  // thrown.
  EXPECT_NO_THROW(list_manip::apply_stop_words(l.get(), off, none, &word));
}

}  // namespace
