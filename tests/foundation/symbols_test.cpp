/*
 * Checks which integer codes count as special symbols, the input and output texts given for them,
 * and the range treated as factory rule references. It also tests the max_indexes_t allocator,
 * which renumbers codes range by range and raises rule_syntax_error once a range is full. Finally
 * it covers how element_t formats and strips its text and what it holds by default. Most tests
 * build fresh objects. The renumbering test is the exception: its answers depend on the order of
 * get_label calls on one allocator.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "element.h"
#include "generic_symbol.h"
#include "max_indexes.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

TEST(SymbolCodes, SpecialCodeRanges) {
  struct code_case {
    int code;
    bool special;
  };
  // The table shows codes 0 to 6 and 10 to 299 as special, and 7 to 9, negatives and 300 upward as
  // not special.
  const std::vector<code_case> cases = {
      {-1, false}, {0, true},   {6, true},    {7, false},  {8, false},
      {9, false},  {10, true},  {299, true},  {300, false}, {1500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(generic_symbol_t::is_special_symbol_code(c.code), c.special);
  }
}

TEST(SymbolCodes, SpecialSymbolTexts) {
  struct text_case {
    int code;
    std::string isymbol;
    std::string osymbol;
  };
  // For codes 0 to 6, the input and output texts are the same fixed entries. From 10 upward, the
  // input symbol is the single byte whose value is the code minus 10, and the output adds "C:" in
  // front. So 75 gives byte 65, "A" and "C:A", and 10 gives a NUL byte.
  const std::vector<text_case> cases = {
      {0, "\xCE\xB5", "\xCE\xB5"},
      {1, "\xCF\x83", "\xCF\x83"},
      {2, "\xCE\xB5sub", "\xCE\xB5sub"},
      {3, "<s>", "<s>"},
      {4, "<\\/s>", "<\\/s>"},
      {5, "<wp>", "<wp>"},
      {6, "H:", "H:"},
      {75, "A", "C:A"},
      {42, " ", "C: "},
      {10, std::string(1, '\0'), std::string("C:") + '\0'},
      {265, "\xFF", "C:\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string in, out;
    ASSERT_TRUE(generic_symbol_t::is_special_isymbol(c.code, in));
    ASSERT_TRUE(generic_symbol_t::is_special_osymbol(c.code, out));
    EXPECT_EQ(in, c.isymbol);
    EXPECT_EQ(out, c.osymbol);
  }
  // Entry 4 counts its backslash as its own byte, five bytes in all.
  EXPECT_EQ(generic_symbol_t::special_symbols[4].size(), 5u);
}

TEST(SymbolCodes, NonSpecialCodesLeaveTheOutputAlone) {
  // Both lookups return false for non-special codes and write nothing to out.
  for (int code : {-5, 7, 9, 300, 301, 900, 1500, 2000, 999999999}) {
    SCOPED_TRACE(code);
    std::string out = "untouched";
    EXPECT_FALSE(generic_symbol_t::is_special_isymbol(code, out));
    EXPECT_FALSE(generic_symbol_t::is_special_osymbol(code, out));
    EXPECT_EQ(out, "untouched");
  }
}

TEST(SymbolCodes, RecordAndFactoryReferenceRange) {
  // A pair whose code is special has its first member set to -1. With the non-special code 300,
  // the 4 stays.
  EXPECT_EQ(generic_symbol_t(4, 6).first, -1);
  EXPECT_EQ(generic_symbol_t(4, 300).first, 4);
  std::string out;
  EXPECT_TRUE(generic_symbol_t(0, 75).is_special_osymbol(out));
  EXPECT_EQ(out, "C:A");

  // Only codes from 1500 up to, but not including, 2000 count as factory rule references, which is
  // why the bounds are probed on both sides.
  for (int code : {1499, 1500, 1999, 2000}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(generic_symbol_t::is_factory_ruleref_osymbol(code),
              code >= 1500 && code < 2000);
  }
}

TEST(MaxIndexes, HandsOutCodesRangeByRange) {
  max_indexes_t indexes;
  struct label_case {
    int old_code;
    int new_code;
  };
  // Asked in this order on one allocator.
  const std::vector<label_case> cases = {
      {301, 301},  {350, 302},  {899, 303},   {900, 900},    {1700, 1500},
      {2000, 2000}, {999999, 2001}, {5000000, 900}, {250, 250}, {-3, -3},
      {0, 0},      {300, 300},  {901, 901},   {1499, 902},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old_code);
    EXPECT_EQ(indexes.get_label(c.old_code), c.new_code);
  }
}

// Exhausts a range and checks that the first request beyond it, and every
// later one, raises the range's message.
void expect_range_limit(int code, int capacity, const std::string& message) {
  // capacity calls fill the range. The two attempts show that the error repeats and the counter
  // neither resets nor wraps.
  max_indexes_t indexes;
  for (int i = 0; i < capacity; ++i) indexes.get_label(code);
  // The expected text is built through rule_syntax_error itself, so the comparison holds whatever
  // the exception adds to the message.
  const std::string expected =
      rule_syntax_error(message).what();
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      indexes.get_label(code);
      ADD_FAILURE() << "no error for code " << code;
    } catch (rule_syntax_error& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

TEST(MaxIndexes, FullRangesRaise) {
  // The capacities follow from the ranges. 599 codes from 301 reach 899, 500 from 1500 reach 1999,
  // and 998000 from 2000 reach 999999.
  expect_range_limit(301, 599,
                     "new_label surpases the value for RULE_END_SYMBOL_CODE_END");
  expect_range_limit(1000, 599,
                     "new_label surpasses the value of PARSEDVAR_END_SYMBOL_CODE_END");
  expect_range_limit(1700, 500,
                     "new_label surpasses the value of DYN_NLK_RULE_SYMBOL_CODE_END");
  expect_range_limit(2000, 998000,
                     "new_label surpasses the value of MAX_SYMBOL_CODE");
}

TEST(Element, FormattedTexts) {
  struct format_case {
    int kind;
    std::string value;
    std::string formatted;
  };
  // Word, NL return, factory rule reference, rule end and parse-variable end values get the
  // prefixes "C:", "N:", "G:", "E:" and "Q:". The two start kinds give only their prefix and drop
  // the value. The other kinds shown give the value unchanged.
  const std::vector<format_case> cases = {
      {RULENAME_ELTYPE, "TopRule", "TopRule"},
      {RULEREF_ELTYPE, "/r/a.rule:X", "/r/a.rule:X"},
      {WORD_ELTYPE, " ", "C: "},
      {WORD_ELTYPE, "a", "C:a"},
      {NLRETURN_ELTYPE, "{} x = 'y'", "N:{} x = 'y'"},
      {FACTORY_RULEREF_ELTYPE, "factory:dates", "G:factory:dates"},
      {OR_ELTYPE, "|", "|"},
      {WEIGHT_ELTYPE, "0.5", "0.5"},
      {RULESTART_ELTYPE, "factory:dates", "S:"},
      {RULEEND_ELTYPE, "{} factory:dates", "E:{} factory:dates"},
      {PARSEVAR_START_ELTYPE, "ignored", "P:"},
      {PARSEVAR_END_ELTYPE, "{} ", "Q:{} "},
      {SIGMA_ELTYPE, "\xCF\x83", "\xCF\x83"},
      {ENDRULEDEF_ELTYPE, ";", ";"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formatted);
    element_t e;
    e.kind = c.kind;
    e.value = c.value;
    EXPECT_EQ(e.formatted_element(), c.formatted);
  }
}

TEST(Element, UnformattedTexts) {
  struct strip_case {
    std::string text;
    std::string stripped;
  };
  // In the cases shown, "G:", "N:", "W:" and "Q:" are stripped, and "H:", a lower-case "c:", or a
  // letter without a colon stay as they are.
  const std::vector<strip_case> cases = {
      {"G:factory:dates", "factory:dates"}, {"N:", ""}, {"W:x", "x"},
      {"H:", "H:"}, {"C", "C"}, {"c:x", "c:x"}, {"", ""}, {"Q:{} ", "{} "},
      {"CX", "CX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(element_t::return_unformatted(c.text), c.stripped);
  }
}

TEST(Element, RecordsStartWithoutPlace) {
  // A default element has line and column -1 and an empty file and message. The wrapper holds the
  // same -1 place with a value of 0.
  element_t e;
  EXPECT_EQ(e.line, -1);
  EXPECT_EQ(e.column, -1);
  EXPECT_TRUE(e.file.empty());
  EXPECT_TRUE(e.msg.empty());
  strct_with_err_info_t<int> s;
  EXPECT_EQ(s.value, 0);
  EXPECT_EQ(s.line, -1);
  EXPECT_EQ(s.column, -1);
}

}  // namespace
