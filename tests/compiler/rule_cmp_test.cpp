/*
 * Tests rule_cmp, which turns a stream of elements fed in with << into weighted edges that are
 * pulled out again with >>. Every rule has a start and end node pair taken from a map, and each
 * new node gets the next number counting up from first_free. The compile helper feeds the
 * elements, calls end_processing, drains the queue and reads the node count. Character edges
 * output "C:" plus their byte, while markers read epsilon and output their text. Failing inputs
 * must raise the named exception types with exact messages.
 */
#include <functional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "compiler_test_util.h"
#include "edge.h"
#include "element.h"
#include "rule_cmp.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace wexanlu {

// Found by argument-dependent lookup, so edges print readably on failure.
static void PrintTo(const edge_t& e, std::ostream* os) {
  *os << e.from << "->" << e.to << " " << e.ilabel << ":" << e.olabel << "/"
      << e.weight;
}

// All five fields are compared, with exact equality on the weight; the expected weights (0, 1,
// 1.5, 2.5) are exact in binary. Defining it in namespace wexanlu lets EXPECT_EQ find it by
// argument-dependent lookup.
static bool operator==(const edge_t& a, const edge_t& b) {
  return a.from == b.from && a.to == b.to && a.weight == b.weight &&
         a.ilabel == b.ilabel && a.olabel == b.olabel;
}

}  // namespace wexanlu

namespace {

using rule_map = std::unordered_map<std::string, node_pair_t>;

using compiler_test::EPS;
using compiler_test::SIGMA;
using compiler_test::el;
using compiler_test::expect_error;

element_t word(const std::string& byte) { return el(WORD_ELTYPE, byte); }
// TopRule is the default name because rule_cmp refuses to work without a top rule.
element_t rulename(const std::string& name = "TopRule") {
  return el(RULENAME_ELTYPE, name);
}
element_t end_rule() { return el(ENDRULEDEF_ELTYPE, ";"); }
element_t bar() { return el(OR_ELTYPE, "|"); }
element_t open_group() { return el(OPENPARENT_ELTYPE, "("); }
element_t close_group() { return el(CLOSEPARENT_ELTYPE, ")"); }

// A character edge a : "C:a".
edge_t chr(int from, int to, const std::string& byte, double w = 0.0) {
  // The braces follow edge_t's field order: from, to, weight, input label, output label.
  return {from, to, w, byte, "C:" + byte};
}
edge_t eps(int from, int to, double w = 0.0) { return {from, to, w, EPS, EPS}; }
// A marker consumes epsilon and carries its text as the output label, as in "S:" or
// "G:factory:dates".
edge_t marker(int from, int to, const std::string& olabel) {
  return {from, to, 0.0, EPS, olabel};
}

// TopRule starts at node 0 and ends at node 1, so the first free node is 2.
const rule_map TOP_ONLY{{"TopRule", {0, 1}}};

struct compiled_t {
  std::vector<edge_t> edges;
  int nodes;
};

// The order matters: end_processing comes before the drain, and the node count is read last. For
// "a | b" the nodes 0, 1 and 2 are used, so the count is 3.
compiled_t compile(rule_map rules, int first_free,
                   const std::vector<element_t>& elements) {
  rule_cmp rc(rules, first_free);
  for (const auto& e : elements) rc << e;
  rc.end_processing();
  compiled_t out;
  edge_t e;
  while (rc >> e) out.edges.push_back(e);
  out.nodes = rc.number_of_nodes();
  return out;
}

// In "a | b", "a" runs from 0 to new node 2, and the bar makes "b" share both ends; the ";" then
// adds an epsilon edge from 2 to the rule end 1. In "a b | c" the bar binds only the last item, so
// b and c run in parallel from 2 to 3. "*" adds a skip edge 0->2 and a loop edge 2->0 around the
// group 3..4, "+" drops the skip edge, and "?" drops the loop edge.
TEST(RuleCmp, EdgesOfElementLists) {
  struct edges_case {
    const char* name;
    rule_map rules;
    int first_free;
    std::vector<element_t> elements;
    std::vector<edge_t> edges;
    int nodes;
  };
  // Rule A holds nodes 2 and 3, so new nodes start at 4.
  const rule_map top_and_a{{"TopRule", {0, 1}}, {"A", {2, 3}}};
  // A weight becomes an epsilon edge carrying that weight and leaves a pending alternative for the
  // next item. A heuristic weighs each later character and sigma edge, including those in later
  // rules, until another heuristic resets it. A rule reference adds an epsilon edge to the rule's
  // start and one from its end to a new node. UNDEFINED and unknown kinds (42) add nothing.
  const std::vector<edges_case> cases = {
      {"a | b",
       TOP_ONLY, 2,
       {rulename(), word("a"), bar(), word("b"), end_rule()},
       {chr(0, 2, "a"), chr(0, 2, "b"), eps(2, 1)},
       3},
      {"a b | c reads a (b|c)",
       TOP_ONLY, 2,
       {rulename(), word("a"), word("b"), bar(), word("c"), end_rule()},
       {chr(0, 2, "a"), chr(2, 3, "b"), chr(2, 3, "c"), eps(3, 1)},
       4},
      {"*(a)",
       TOP_ONLY, 2,
       {rulename(), el(KLEENE_ELTYPE, "*"), open_group(), word("a"), close_group(),
        end_rule()},
       {eps(0, 2), eps(2, 0), eps(0, 3), chr(3, 4, "a"), eps(4, 2), eps(2, 1)},
       5},
      {"+(a)",
       TOP_ONLY, 2,
       {rulename(), el(PLUS_KLEENE_ELTYPE, "+"), open_group(), word("a"), close_group(),
        end_rule()},
       {eps(2, 0), eps(0, 3), chr(3, 4, "a"), eps(4, 2), eps(2, 1)},
       5},
      {"?(a): the group spans the skipped pair",
       TOP_ONLY, 2,
       {rulename(), el(OPTIONAL_ELTYPE, "?"), open_group(), word("a"), close_group(),
        end_rule()},
       {eps(0, 2), eps(0, 3), chr(3, 4, "a"), eps(4, 2), eps(2, 1)},
       5},
      {"(a) | (b) share both ends",
       TOP_ONLY, 2,
       {rulename(), open_group(), word("a"), close_group(), bar(), open_group(), word("b"),
        close_group(), end_rule()},
       {eps(0, 3), chr(3, 4, "a"), eps(4, 2), eps(0, 5), chr(5, 6, "b"),
        eps(6, 2), eps(2, 1)},
       7},
      {"nested groups ((a) b)",
       TOP_ONLY, 2,
       {rulename(), open_group(), open_group(), word("a"), close_group(), word("b"), close_group(),
        end_rule()},
       {eps(0, 3), eps(3, 5), chr(5, 6, "a"), eps(6, 4), chr(4, 7, "b"),
        eps(7, 2), eps(2, 1)},
       8},
      {"a ~2.5",
       TOP_ONLY, 2,
       {rulename(), word("a"), el(WEIGHT_ELTYPE, "2.5"), end_rule()},
       {chr(0, 2, "a"), eps(2, 3, 2.5), eps(3, 1)},
       4},
      {"a weight does not consume a pending alternative",
       TOP_ONLY, 2,
       {rulename(), word("a"), bar(), el(WEIGHT_ELTYPE, "1"), word("b"),
        end_rule()},
       {chr(0, 2, "a"), eps(2, 3, 1.0), chr(2, 3, "b"), eps(3, 1)},
       4},
      {"an NL return does not consume a pending alternative",
       TOP_ONLY, 2,
       {rulename(), word("a"), bar(), el(NLRETURN_ELTYPE, "{} x = 'y'"),
        word("b"), end_rule()},
       {chr(0, 2, "a"), marker(2, 3, "N:{} x = 'y'"), chr(2, 3, "b"),
        eps(3, 1)},
       4},
      {"factory reference markers",
       TOP_ONLY, 2,
       {rulename(), el(RULESTART_ELTYPE, "factory:dates"),
        el(FACTORY_RULEREF_ELTYPE, "factory:dates"),
        el(RULEEND_ELTYPE, "{} factory:dates"), end_rule()},
       {marker(0, 2, "S:"), marker(2, 3, "G:factory:dates"),
        marker(3, 4, "E:{} factory:dates"), eps(4, 1)},
       5},
      {"a factory reference honours a pending alternative",
       TOP_ONLY, 2,
       {rulename(), word("a"), bar(), el(FACTORY_RULEREF_ELTYPE, "handle:x"),
        word("b"), end_rule()},
       {chr(0, 2, "a"), marker(0, 2, "G:handle:x"), chr(2, 3, "b"),
        eps(3, 1)},
       4},
      {"parsed-variable markers",
       TOP_ONLY, 2,
       {rulename(), el(PARSEVAR_START_ELTYPE, ""), word("a"),
        el(PARSEVAR_END_ELTYPE, "{} "), end_rule()},
       {marker(0, 2, "P:"), chr(2, 3, "a"), marker(3, 4, "Q:{} "), eps(4, 1)},
       5},
      {"heuristic weighs later characters, also in later rules",
       top_and_a, 4,
       {rulename(), word("a"), el(HEURISTIC_PER_CHAR_ELTYPE, "1.5"), word("b"),
        el(SIGMA_ELTYPE, SIGMA), end_rule(), rulename("A"), word("c"),
        el(HEURISTIC_PER_CHAR_ELTYPE, "0.0"), word("d"), end_rule()},
       {chr(0, 4, "a"), chr(4, 5, "b", 1.5), edge_t{5, 6, 1.5, SIGMA, SIGMA},
        eps(6, 1), chr(2, 7, "c", 1.5), chr(7, 8, "d"), eps(8, 3)},
       9},
      {"a rule reference joins the rule's own states",
       top_and_a, 4,
       {rulename(), word("a"), bar(), el(RULEREF_ELTYPE, "A"), end_rule(),
        rulename("A"), word("b"), end_rule()},
       {chr(0, 4, "a"), eps(0, 2), eps(3, 4), eps(4, 1), chr(2, 5, "b"),
        eps(5, 3)},
       6},
      {"TopGrammar starts at 0 and ends at 1",
       rule_map{{"TopGrammar", {0, 1}}}, 2,
       {rulename("TopGrammar"), word("a"), end_rule()},
       {chr(0, 2, "a"), eps(2, 1)},
       3},
      {"undefined and unknown kinds leave no trace",
       TOP_ONLY, 2,
       {rulename(), word("a"), el(UNDEFINED_ELTYPE, ""), el(42, "x"),
        word("b"), end_rule()},
       {chr(0, 2, "a"), chr(2, 3, "b"), eps(3, 1)},
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const compiled_t got = compile(c.rules, c.first_free, c.elements);
    // The vectors are compared in order, so the order in which edges are queued is part of what is
    // tested.
    EXPECT_EQ(got.edges, c.edges);
    EXPECT_EQ(got.nodes, c.nodes);
  }
}

TEST(RuleCmp, Errors) {
  struct error_case {
    const char* name;
    std::function<void()> run;
  };
  const std::string no_rule = "Could not find rule definition for rule:";
  const std::string stray_close =
      "Closing parenthesis without a matching opening parenthesis";
  // The closure copies the elements, so it does not depend on how long the caller's vector lives.
  auto feed = [](const std::vector<element_t>& elements) {
    return [elements] { compile(TOP_ONLY, 2, elements); };
  };

  {
    SCOPED_TRACE("no top rule");
    // A map without TopRule fails even when no elements are fed.
    expect_error<no_top_rule>(
        [] { compile(rule_map{{"A", {0, 1}}}, 2, {}); },
        "Could not find top rule:TopRule");
  }

  // A close after a balanced group is still stray: each ")" needs its own open "(".
  const std::vector<std::pair<const char*, std::vector<element_t>>>
      stray_cases = {
          {"close with no group", {rulename(), close_group(), end_rule()}},
          {"close after a balanced group",
           {rulename(), open_group(), word("a"), close_group(), close_group(), end_rule()}},
      };
  for (const auto& c : stray_cases) {
    SCOPED_TRACE(c.first);
    expect_error<rule_syntax_error>(feed(c.second), stray_close);
  }

  // Both a reference and a rule definition need their name in the map, and the message names the
  // missing rule.
  const std::vector<std::pair<const char*, std::vector<element_t>>>
      missing_rule_cases = {
          {"reference to an unknown rule",
           {rulename(), el(RULEREF_ELTYPE, "Missing"), end_rule()}},
          {"rule name not in the map",
           {rulename(), end_rule(), rulename("Missing"), end_rule()}},
      };
  for (const auto& c : missing_rule_cases) {
    SCOPED_TRACE(c.first);
    expect_error<rule_syntax_error>(feed(c.second), no_rule + "Missing");
  }

  // Weight and heuristic values must parse as doubles; "heavy" raises a value_error.
  const std::vector<std::pair<const char*, element_t>> number_cases = {
      {"weight", el(WEIGHT_ELTYPE, "heavy")},
      {"heuristic", el(HEURISTIC_PER_CHAR_ELTYPE, "heavy")},
  };
  for (const auto& c : number_cases) {
    SCOPED_TRACE(c.first);
    expect_error<value_error>(feed({rulename(), c.second, end_rule()}),
                              "Could not convert to double:heavy");
  }
}

TEST(RuleCmp, DrainingTheQueue) {
  rule_map rules = TOP_ONLY;
  rule_cmp rc(rules, 2);
  // A compiler with nothing queued converts to false.
  EXPECT_FALSE(rc);
  EXPECT_TRUE(rc.is_empty());
  // Edges are queued as soon as the ";" arrives, without end_processing.
  rc << rulename() << word("a") << end_rule();
  EXPECT_FALSE(rc.is_empty());
  // The final node is TopRule's end node; three nodes are used (0, 1 and the new 2).
  EXPECT_EQ(rc.final_node(), 1);
  EXPECT_EQ(rc.number_of_nodes(), 3);

  edge_t e;
  ASSERT_TRUE(rc >> e);
  EXPECT_EQ(e, chr(0, 2, "a"));
  ASSERT_TRUE(rc >> e);
  EXPECT_EQ(e, eps(2, 1));
  EXPECT_TRUE(rc.is_empty());

  // A >> on an empty queue returns false and leaves the target edge as it was, and it keeps doing
  // so when repeated.
  const edge_t untouched{7, 8, 9.5, "x", "C:x"};
  e = untouched;
  EXPECT_FALSE(rc >> e);
  EXPECT_EQ(e, untouched);
  EXPECT_FALSE(rc >> e);

  // More elements after a drain queue more edges.
  rc << rulename() << word("b") << end_rule();
  // Numbering goes on from the first rule: "b" gets new node 3 rather than reusing 2.
  ASSERT_TRUE(rc >> e);
  EXPECT_EQ(e, chr(0, 3, "b"));
}

}  // namespace
