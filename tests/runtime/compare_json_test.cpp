/*
 * Checks that result_base::compare_json_results judges two parse results by their first array
 * entries alone. The table shows which differences count: the input text, the index and its JSON
 * type, the members of NLParse and the order inside arrays. It also shows which do not:
 * heuristic_score, the union_original_fst_name member of NLParse, member order, blanks, and
 * anything after the first entry. Each pair runs in both argument orders. Malformed texts on
 * either side must raise value_error carrying the expected message.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wexanluapi/exceptions.h"
#include "wexanluapi/result_base.h"

using namespace wexanlu;

namespace {

// A well-formed entry that most cases copy with a single member changed, so each failing case
// points at one rule of the comparison.
const std::string kEntry =
    R"({"Input":"turn on", "NLParse":{"state":"on", "union_original_fst_name":"handle:a"}, )"
    R"("heuristic_score":5.5, "index":0})";

// Wraps one entry as a one-element array, the top-level shape the comparison accepts.
std::string one(const std::string& entry) { return "[" + entry + "]"; }

TEST(CompareJsonResults, ComparesTheFirstEntriesOnly) {
  struct compare_case {
    const char* name;
    std::string a;
    std::string b;
    // The expected answer for both argument orders, since each pair is also checked reversed.
    bool equal;
  };
  // Empty arrays compare equal whatever their blanks, but an empty array never equals one with an
  // entry, in either order.
  const std::vector<compare_case> cases = {
      {"both empty", "[]", " [ ] ", true},
      {"empty against one entry", "[]", one(kEntry), false},
      {"one entry against empty", one(kEntry), "[]", false},
      {"same text", one(kEntry), one(kEntry), true},
      {"other score", one(kEntry),
       one(R"({"Input":"turn on", "NLParse":{"state":"on", "union_original_fst_name":"handle:a"}, )"
           R"("heuristic_score":-3, "index":0})"),
       true},
      {"no score on one side", one(kEntry),
       one(R"({"Input":"turn on", "NLParse":{"state":"on", "union_original_fst_name":"handle:a"}, )"
           R"("index":0})"),
       true},
      {"other united grammar", one(kEntry),
       one(R"({"Input":"turn on", "NLParse":{"state":"on", "union_original_fst_name":"handle:b"}, )"
           R"("heuristic_score":5.5, "index":0})"),
       true},
      {"united grammar named on one side only", one(kEntry),
       one(R"({"Input":"turn on", "NLParse":{"state":"on"}, "heuristic_score":5.5, "index":0})"),
       true},
      {"other meaning", one(kEntry),
       one(R"({"Input":"turn on", "NLParse":{"state":"off", "union_original_fst_name":"handle:a"}, )"
           R"("heuristic_score":5.5, "index":0})"),
       false},
      {"extra variable", one(kEntry),
       one(R"({"Input":"turn on", "NLParse":{"state":"on", "x":"1", "union_original_fst_name":"handle:a"}, )"
           R"("heuristic_score":5.5, "index":0})"),
       false},
      {"other input", one(kEntry),
       one(R"({"Input":"turn  on", "NLParse":{"state":"on", "union_original_fst_name":"handle:a"}, )"
           R"("heuristic_score":5.5, "index":0})"),
       false},
      {"other index", one(kEntry),
       one(R"({"Input":"turn on", "NLParse":{"state":"on", "union_original_fst_name":"handle:a"}, )"
           R"("heuristic_score":5.5, "index":1})"),
       false},
      {"index as text", one(kEntry),
       one(R"({"Input":"turn on", "NLParse":{"state":"on", "union_original_fst_name":"handle:a"}, )"
           R"("heuristic_score":5.5, "index":"0"})"),
       false},
      {"members in another order, other blanks", one(kEntry),
       "[ {\"index\" : 0,\n\"heuristic_score\":1,\t\"NLParse\": {\"union_original_fst_name\":"
       "\"handle:z\",\"state\" :\"on\"},\"Input\":\"turn on\"} ]",
       true},
      {"nested members in another order",
       one(R"({"Input":"x", "NLParse":{"a":{"p":1, "q":[1, {"r":2, "s":3}]}}, "index":0})"),
       one(R"({"index":0, "NLParse":{"a":{"q":[1, {"s":3, "r":2}], "p":1}}, "Input":"x"})"),
       true},
      {"array order counts",
       one(R"({"Input":"x", "NLParse":{"a":[1, 2]}, "index":0})"),
       one(R"({"Input":"x", "NLParse":{"a":[2, 1]}, "index":0})"), false},
      {"later entries differ", "[" + kEntry + ", {\"Input\":\"a\"}]",
       "[" + kEntry + ", {\"Input\":\"b\"}]", true},
      {"lengths differ beyond the first", "[" + kEntry + ", {\"Input\":\"a\"}, 7]", one(kEntry),
       true},
      {"meaning that is text (script engine answered a string)",
       one(R"({"Input":"x", "NLParse":"union_original_fst_name", "index":0})"),
       one(R"({"Input":"x", "NLParse":"union_original_fst_name", "index":0})"), true},
      {"meaning that is text against an object",
       one(R"({"Input":"x", "NLParse":"{}", "index":0})"),
       one(R"({"Input":"x", "NLParse":{}, "index":0})"), false},
  };
  for (const compare_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result_base::compare_json_results(c.a, c.b), c.equal);
    // The reversed call catches a comparison that treats its first argument as the reference, for
    // example one that skips a member only when the left side lacks it.
    EXPECT_EQ(result_base::compare_json_results(c.b, c.a), c.equal) << "symmetric";
  }
}

// Texts that are not parse results are refused with the library's error,
// whichever side they are on.
TEST(CompareJsonResults, MalformedTextsAreValueErrors) {
  struct malformed_case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Only a prefix is expected, because the check below searches for the message rather than
  // comparing it whole, so the parser's own detail after it may vary.
  const std::string not_json = "Could not read a parse result as JSON: ";
  const std::vector<malformed_case> cases = {
      {"empty text", "", not_json},
      {"unclosed array", "[{\"Input\":\"x\"}", not_json},
      {"trailing comma", "[{\"Input\":\"x\",}]", not_json},
      {"not JSON at all", "turn on", not_json},
      {"object at the top", kEntry,
       "Expecting a parse result to be a JSON array"},
      // The parser's handler takes no plain value at the top.
      {"number at the top", "5", not_json},
      {"first entry a number", "[5, " + kEntry + "]",
       "Expecting the first entry of a parse result to be a JSON object"},
      {"first entry an array", "[[]]",
       "Expecting the first entry of a parse result to be a JSON object"},
  };
  for (const malformed_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each malformed text is tried as the first and as the second argument, so validating only one
    // side would fail the test.
    for (bool first : {true, false}) {
      try {
        if (first)
          result_base::compare_json_results(c.text, one(kEntry));
        else
          result_base::compare_json_results(one(kEntry), c.text);
        // Reached only when nothing was thrown; an exception other than value_error is not caught
        // here, so gtest reports it as a failure.
        ADD_FAILURE() << "no error";
      } catch (const value_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
