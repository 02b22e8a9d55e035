/*
 * Checks how vocab turns a rule's element list into input and output symbol maps, rule state pairs
 * and marker keys. It also covers how full marker ranges fail, how rule parameters convert to and
 * from text, the OpenFst symbol tables, and saving symbols to a file. Most tests wrap a body in
 * top_rule, load it into a fresh vocab and compare the maps through ordered copies against ε, σ
 * and "H:" plus the keys each element kind adds. The range and state tests also call the static
 * and compiler_internal helpers directly, without a vocab.
 */
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fst/symbol-table.h>
#include <gtest/gtest.h>

#include "compiler_test_util.h"
#include "element.h"
#include "vocab.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using compiler_test::EPS;
using compiler_test::SIGMA;
using compiler_test::el;
using compiler_test::expect_error;

// RULENAME TopRule, body..., ENDRULEDEF.
std::vector<element_t> top_rule(const std::vector<element_t>& body,
                                const std::string& name = "TopRule") {
  // The name element comes first so the body belongs to this rule, and the ENDRULEDEF element
  // closes the definition.
  std::vector<element_t> list{el(RULENAME_ELTYPE, name)};
  list.insert(list.end(), body.begin(), body.end());
  list.push_back(el(ENDRULEDEF_ELTYPE, ";"));
  return list;
}

// Ordered copies, so that a failure prints both maps readably.
std::map<std::string, int> sorted(const vocab::symbol_map& m) {
  return {m.begin(), m.end()};
}

// A word becomes an input symbol and a "C:"-prefixed output symbol with the same key. One top rule
// takes states 0 and 1.
TEST(Vocab, TwoLetterTopRule) {
  vocab v;
  v.set_parameters(cmp_params_t());
  v.load_elements(top_rule({el(WORD_ELTYPE, "a"), el(WORD_ELTYPE, "b")}));
  EXPECT_EQ(sorted(v.get_input_symbols()),
            (std::map<std::string, int>{{EPS, 0}, {SIGMA, 1}, {"a", 107},
                                        {"b", 108}}));
  EXPECT_EQ(sorted(v.get_output_symbols()),
            (std::map<std::string, int>{{EPS, 0},
                                        {SIGMA, 1},
                                        {"H:", 6},
                                        {"C:a", 107},
                                        {"C:b", 108}}));
  ASSERT_EQ(v.get_rule_list().size(), 1u);
  EXPECT_EQ(v.get_rule_list().at("TopRule").start, 0);
  EXPECT_EQ(v.get_rule_list().at("TopRule").end, 1);

  vocab::rule_map rules;
  vocab::symbol_map in, out;
  // The return value is the first unused state: a lone top rule uses 0 and 1, so 2.
  EXPECT_EQ(vocab::calculate_rule_isymbol_osymbol_maps(
                top_rule({el(WORD_ELTYPE, "a")}), rules, in, out,
                cmp_params_t()),
            2);
}

// Each case's extra keys are merged onto the base maps, so a case lists only what its elements
// add.
TEST(Vocab, SymbolsAndKeysByKind) {
  struct keys_case {
    const char* name;
    std::vector<element_t> body;
    // Beyond "ε" and "σ" (input) and "ε", "σ", "H:" (output).
    std::map<std::string, int> extra_in;
    std::map<std::string, int> extra_out;
  };
  // The word keys here fit the unsigned byte value plus 10: 'a' (97) gets 107, ' ' (32) gets 42
  // and "\xE9" (233) gets 243. A repeated text keeps its first key. The two "S:" and two "P:"
  // elements each produce one symbol, because their text is not part of the symbol. Marker
  // elements add no input symbol.
  const std::vector<keys_case> cases = {
      {"byte above 0x7F keeps an unsigned key",
       {el(WORD_ELTYPE, "\xE9")},
       {{"\xE9", 243}},
       {{"C:\xE9", 243}}},
      {"space and repeated bytes",
       {el(WORD_ELTYPE, "a"), el(WORD_ELTYPE, " "), el(WORD_ELTYPE, "a")},
       {{"a", 107}, {" ", 42}},
       {{"C:a", 107}, {"C: ", 42}}},
      {"NL returns keyed in order of first appearance",
       {el(NLRETURN_ELTYPE, "{} x = 'b'"), el(NLRETURN_ELTYPE, "{} a = 'z'"),
        el(NLRETURN_ELTYPE, "{} x = 'b'")},
       {},
       {{"N:{} x = 'b'", 2000}, {"N:{} a = 'z'", 2001}}},
      {"factory reference and parsed-variable markers",
       {el(RULESTART_ELTYPE, "factory:dates"),
        el(FACTORY_RULEREF_ELTYPE, "factory:dates"),
        el(RULEEND_ELTYPE, "{} factory:dates"),
        el(RULESTART_ELTYPE, "handle:x"),
        el(FACTORY_RULEREF_ELTYPE, "handle:x"),
        el(RULEEND_ELTYPE, "{A} handle:x"),
        el(PARSEVAR_START_ELTYPE, ""),
        el(PARSEVAR_END_ELTYPE, "{A.B} "),
        el(PARSEVAR_START_ELTYPE, ""),
        el(PARSEVAR_END_ELTYPE, "{} ")},
       {},
       {{"S:", 300},
        {"G:factory:dates", 1500},
        {"E:{} factory:dates", 301},
        {"G:handle:x", 1501},
        {"E:{A} handle:x", 302},
        {"P:", 900},
        {"Q:{A.B} ", 901},
        {"Q:{} ", 902}}},
      {"structure and sigma add no symbol",
       {el(RULEREF_ELTYPE, "A"), el(OR_ELTYPE, "|"), el(WEIGHT_ELTYPE, "2"),
        el(OPTIONAL_ELTYPE, "?"), el(OPENPARENT_ELTYPE, "("),
        el(CLOSEPARENT_ELTYPE, ")"), el(UNDEFINED_ELTYPE, ""),
        el(HEURISTIC_PER_CHAR_ELTYPE, "1.0"), el(KLEENE_ELTYPE, "*"),
        el(PLUS_KLEENE_ELTYPE, "+"), el(SIGMA_ELTYPE, SIGMA)},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vocab v;
    v.load_elements(top_rule(c.body));
    std::map<std::string, int> in{{EPS, 0}, {SIGMA, 1}};
    std::map<std::string, int> out{{EPS, 0}, {SIGMA, 1}, {"H:", 6}};
    // insert leaves existing entries alone, so a case cannot change the base keys.
    in.insert(c.extra_in.begin(), c.extra_in.end());
    out.insert(c.extra_out.begin(), c.extra_out.end());
    EXPECT_EQ(sorted(v.get_input_symbols()), in);
    EXPECT_EQ(sorted(v.get_output_symbols()), out);
  }
}

// Each marker range holds a fixed number of distinct texts; the next new
// text raises an error naming that number, while a text already keyed
// costs nothing even in a full range.  The overflowing text is entered
// before the error is raised, so the maps show where the load stopped.
struct range_case {
  const char* name;
  int kind;
  const char* prefix;
  // Each range ends just below the next one. "Q:" holds 901..1499 below "G:" at 1500, "G:" holds
  // 1500..1999 below "N:" at 2000, and "E:" holds 301..899 below 900.
  int first_key;
  int capacity;
  std::string message;
  // Filling the "N:" range through a whole element list would take a
  // million elements; its end is checked on the range alone.
  bool through_load_elements;
};

const std::vector<range_case>& range_cases() {
  static const std::vector<range_case> cases = {
      {"factory references", FACTORY_RULEREF_ELTYPE, "G:", 1500, 500,
       "This rule set has more than:500 sub rules", true},
      {"factory reference ends", RULEEND_ELTYPE, "E:", 301, 599,
       "This rule set has more than:599 sub rules", true},
      {"parsed-variable ends", PARSEVAR_END_ELTYPE, "Q:", 901, 599,
       "This rule set has more than:599 rules defined with @=", true},
      {"NL returns", NLRETURN_ELTYPE, "N:", 2000, 998000,
       "Exceeded max number ouf output/input symbols (either words or nl "
       "returns):998000",
       false},
  };
  return cases;
}

// Fills a range with the texts "0" .. capacity-1, then repeats "0" to show a repeat in a full
// range is accepted.
TEST(Vocab, MarkerRangeCapacityInElementLists) {
  for (const auto& c : range_cases()) {
    // The "N:" range is checked only in MarkerRangeEnds.
    if (!c.through_load_elements) continue;
    SCOPED_TRACE(c.name);
    std::vector<element_t> list{el(RULENAME_ELTYPE, "TopRule")};
    for (int i = 0; i < c.capacity; ++i)
      list.push_back(el(c.kind, std::to_string(i)));
    list.push_back(el(c.kind, "0"));  // already keyed: no error
    list.push_back(el(ENDRULEDEF_ELTYPE, ";"));

    vocab fits;
    ASSERT_NO_THROW(fits.load_elements(list));
    // The last distinct text takes the last key in the range. For "G:", text "499" gets 1500 + 500
    // - 1 = 1999.
    EXPECT_EQ(fits.get_output_symbols().at(c.prefix +
                                           std::to_string(c.capacity - 1)),
              c.first_key + c.capacity - 1);

    // The new element goes before the ENDRULEDEF element so it stays inside the rule body.
    list.insert(list.end() - 1, el(c.kind, "one too many"));
    vocab overflows;
    expect_error<rule_syntax_error>([&] { overflows.load_elements(list); },
                                    c.message);
    // The overflowing text has already taken the next key, which lies one past the range.
    EXPECT_EQ(overflows.get_output_symbols().at(c.prefix +
                                                std::string("one too many")),
              c.first_key + c.capacity);
  }
}

// Exercises add_marker_symbol directly, so even the million-slot "N:" range can be brought to its
// end.
TEST(Vocab, MarkerRangeEnds) {
  for (const auto& c : range_cases()) {
    SCOPED_TRACE(c.name);
    const compiler_internal::marker_range_t* range =
        compiler_internal::marker_range(c.kind);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->first, c.first_key);
    vocab::symbol_map osymbols;
    // Starting at the last slot means "last" takes the final key and "over" is the first text past
    // the range.
    int next_key = c.first_key + c.capacity - 1;
    compiler_internal::add_marker_symbol("last", *range, next_key, osymbols);
    // The second call repeats a keyed text, so it must neither throw nor add an entry.
    compiler_internal::add_marker_symbol("last", *range, next_key, osymbols);
    expect_error<rule_syntax_error>(
        [&] {
          compiler_internal::add_marker_symbol("over", *range, next_key,
                                               osymbols);
        },
        c.message);
    EXPECT_EQ(osymbols, (vocab::symbol_map{{"last", c.first_key + c.capacity - 1},
                                           {"over", c.first_key + c.capacity}}));
  }
  // Word elements have no marker range.
  EXPECT_EQ(compiler_internal::marker_range(WORD_ELTYPE), nullptr);
}

// Each rule definition gets a start and end state, and the top rule (TopRule or TopGrammar) must
// be present. A name defined twice is counted once in the rule map.
TEST(Vocab, TopRuleStates) {
  struct top_case {
    const char* name;
    std::vector<std::string> rules;
    bool has_top;
  };
  const std::vector<top_case> cases = {
      {"TopRule", {"TopRule"}, true},
      {"TopGrammar", {"TopGrammar"}, true},
      {"three rules", {"A", "TopRule", "B"}, true},
      {"rule named twice", {"TopRule", "A", "A"}, true},
      {"no top rule", {"A", "B"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<element_t> list;
    for (const auto& name : c.rules) {
      const auto one = top_rule({el(WORD_ELTYPE, "x")}, name);
      list.insert(list.end(), one.begin(), one.end());
    }
    vocab::rule_map rules;
    vocab::symbol_map in, out;
    if (!c.has_top) {
      expect_error<no_top_rule>(
          [&] {
            vocab::calculate_rule_isymbol_osymbol_maps(list, rules, in, out,
                                                       cmp_params_t());
          },
          "Could not find top rule:TopRule");
      continue;
    }
    const int first_free = vocab::calculate_rule_isymbol_osymbol_maps(
        list, rules, in, out, cmp_params_t());
    // For example, three rules give 6: the top rule holds 0 and 1, and the others share 2..5.
    EXPECT_EQ(first_free, 2 * static_cast<int>(rules.size()));
    // The top rule spans 0 -> 1; the others share out 2 .. first_free - 1.
    std::set<int> states;
    for (const auto& r : rules) {
      const bool top = r.first == "TopRule" || r.first == "TopGrammar";
      if (top) {
        EXPECT_EQ(r.second.start, 0);
        EXPECT_EQ(r.second.end, 1);
      } else {
        EXPECT_EQ(r.second.end, r.second.start + 1);
      }
      states.insert(r.second.start);
      states.insert(r.second.end);
    }
    // Every state is distinct, and the highest is first_free - 1, so the states are exactly 0 ..
    // first_free - 1.
    EXPECT_EQ(states.size(), static_cast<std::size_t>(first_free));
    EXPECT_EQ(*states.rbegin(), first_free - 1);
  }
}

TEST(Vocab, StringToRuleParams) {
  struct codec_case {
    const char* name;
    std::string text;
    std::map<std::string, std::string> expected;
  };
  // Tokens are split on single blanks and read in key/value pairs. "a  1" yields "a", "" and "1":
  // the pair is ("a", "") and the unpaired "1" is dropped. A trailing blank likewise leaves an
  // empty last token that is dropped.
  const std::vector<codec_case> cases = {
      {"empty text", "", {}},
      {"one token", "a", {}},
      {"unpaired last token dropped", "a 1 b 2 c", {{"a", "1"}, {"b", "2"}}},
      {"double blank gives an empty token", "a  1", {{"a", ""}}},
      {"repeated key keeps the last value", "a 1 a 2", {{"a", "2"}}},
      {"trailing blank", "a 1 ", {{"a", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The seeded "stale" entry is absent from every expectation, so the map is cleared before
    // filling.
    vocab::rule_params_map out{{"stale", "x"}};
    vocab::string_to_rule_params(c.text, out);
    EXPECT_EQ((std::map<std::string, std::string>(out.begin(), out.end())),
              c.expected);
  }
}

TEST(Vocab, RuleParamsToStringRoundTrips) {
  std::string text = "stale";
  // The output text is replaced, not appended to.
  vocab::rule_params_to_string({}, text);
  EXPECT_EQ(text, "");

  vocab::rule_params_to_string({{"lang", "en"}}, text);
  EXPECT_EQ(text, "lang en");

  const vocab::rule_params_map two{{"lang", "en"}, {"mode", "strict"}};
  vocab::rule_params_to_string(two, text);
  // The two pairs may come out in either order, which is why both orders are accepted.
  EXPECT_TRUE(text == "lang en mode strict" || text == "mode strict lang en")
      << text;
  vocab::rule_params_map back;
  vocab::string_to_rule_params(text, back);
  EXPECT_EQ(back, two);
}

// The input table takes its name from the parameter text. The NL return adds an output symbol
// only, so there are 3 input and 5 output symbols.
TEST(Vocab, OpenFstSymbolTables) {
  vocab v;
  v.load_elements(top_rule({el(WORD_ELTYPE, "\xE9"),
                            el(NLRETURN_ELTYPE, "{} x = 'y'")}));

  const auto isyms = v.get_open_fst_isymbols({{"lang", "en"}});
  ASSERT_TRUE(isyms);
  EXPECT_EQ(isyms->Name(), "lang en");
  EXPECT_EQ(isyms->NumSymbols(), 3u);
  EXPECT_EQ(isyms->Find(EPS), 0);
  EXPECT_EQ(isyms->Find(SIGMA), 1);
  EXPECT_EQ(isyms->Find(243), "\xE9");

  EXPECT_EQ(v.get_open_fst_isymbols({})->Name(), "");

  const auto osyms = v.get_open_fst_osymbols();
  ASSERT_TRUE(osyms);
  // The output table keeps the default name of an empty fst::SymbolTable.
  EXPECT_EQ(osyms->Name(), fst::SymbolTable().Name());
  EXPECT_EQ(osyms->NumSymbols(), 5u);
  EXPECT_EQ(osyms->Find("H:"), 6);
  EXPECT_EQ(osyms->Find(243), "C:\xE9");
  EXPECT_EQ(osyms->Find(2000), "N:{} x = 'y'");
}

TEST(Vocab, SaveSymbols) {
  vocab v;
  v.load_elements(top_rule({el(WORD_ELTYPE, "a"),
                            el(NLRETURN_ELTYPE, "{} x = 'y'")}));
  const std::string path = ::testing::TempDir() + "vocab_test_osymbols.txt";
  v.save_output_symbols(path);

  std::ifstream in(path, std::ios::binary);
  std::set<std::string> lines;
  // Each line is "symbol key" separated by one blank. Lines go into a set because their order is
  // not fixed.
  for (std::string line; std::getline(in, line);) lines.insert(line);
  EXPECT_EQ(lines, (std::set<std::string>{EPS + " 0", SIGMA + " 1", "H: 6",
                                          "C:a 107", "N:{} x = 'y' 2000"}));
  std::remove(path.c_str());

  const std::string bad = "/nonexistent-folder-for-vocab-test/symbols.txt";
  // Saving to an unwritable path raises io_exception naming the path.
  expect_error<io_exception>([&] { v.save_input_symbols(bad); },
                             "Could not open for writing:" + bad);
}

}  // namespace
