/*
 * Tests fst_group, which searches over a list of members where member 0 comes from the store and
 * each factory rule reference crossed by a search is linked as a further member. Member 0 can be
 * made by compiling text, fetching a URI, loading a stream or uniting stored transducers, and it
 * keeps its transducer even after the store's entry changes. Links are made lazily, the first time
 * matching, enumeration or a random walk reaches a reference. Each linked member shares the
 * store's transducer and holds return arcs to the caller states that reached it. The tests also
 * cover matching, symbol lookup, saving, refused references, the cap on members and weighted
 * random choice.
 */
#include "fst_group.h"

#include <cmath>
#include <limits>
#include <sstream>

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "fst_paths.h"
#include "runtime_test_util.h"
#include "symbol_codes.h"

using namespace wexanlu;

namespace {

using namespace runtime_test;

// Casting to unsigned char first keeps bytes above 127 positive, so every byte maps into the range
// that starts at BYTE_SYMBOL_CODE_START; for example ' ' (32) gives BYTE_SYMBOL_CODE_START + 32.
int code(char byte) { return static_cast<unsigned char>(byte) + BYTE_SYMBOL_CODE_START; }

// Adds a way to put a hand-built transducer in the factories folder, for factory files that carry
// chosen weights, such as the final weight of 0.25 used below.
class FstGroup : public store_test {
 protected:
  void save_hand_built(const test_fst_spec_t& spec, const std::string& path) {
    // The written file is what a later "factory:" fetch of the same name reads.
    fst_cmp::save_open_fst(path, fst_cmp::fst_ptr(make_test_fst(spec)));
  }
};

// The "!" lines before TopRule become rule parameters that get_rule_param can read back.
TEST_F(FstGroup, EachRoadMakesMemberZeroThroughTheStore) {
  auto g = compiled("!lang = en;\n!unit = km;\nTopRule = (a b) | c;");
  EXPECT_EQ(g->num_fsts(), 1);
  EXPECT_EQ(g->get_fst_at_index(0)->get_fst(), store.get_fst("handle:g"));
  EXPECT_EQ(g->start_node(), generic_node_t(0, g->get_fst_at_index(0)->get_fst()->Start()));
  std::string value = "untouched";
  // A miss returns false and leaves the output string as it was, which the next two checks rely
  // on.
  EXPECT_TRUE(g->get_rule_param("unit", value));
  EXPECT_EQ(value, "km");
  EXPECT_FALSE(g->get_rule_param("speed", value));
  EXPECT_EQ(value, "km");
  EXPECT_TRUE(accepts(*g, "a b"));
  EXPECT_FALSE(accepts(*g, "a"));

  fst_group fetched("handle:g");
  EXPECT_EQ(fetched.get_fst_at_index(0)->get_fst(), store.get_fst("handle:g"));
  EXPECT_TRUE(fetched.get_rule_param("lang", value));

  // The parameters travel inside the dumped bytes, since the group loaded from them still answers
  // "lang".
  std::stringstream bytes;
  g->dump_fst_to_stream(bytes);
  fst_group loaded("handle:copy", bytes);
  EXPECT_TRUE(accepts(loaded, "c"));
  EXPECT_TRUE(loaded.get_rule_param("lang", value));

  fst_group united(params, {"handle:g", "handle:copy"}, "united");
  EXPECT_EQ(united.get_fst_at_index(0)->get_uri(), "united");
  EXPECT_TRUE(accepts(united, "c"));
  EXPECT_FALSE(united.get_rule_param("lang", value)) << "a union has no rule parameters";
  // The three entries are handle:g, handle:copy and united; the failed fetch below must add none.
  EXPECT_EQ(store_count(), 3);

  EXPECT_THROW(fst_group("handle:absent"), rule_syntax_error);
  EXPECT_EQ(store_count(), 3);

  // Member 0 keeps its transducer when the store's entry is replaced or
  // removed.
  auto replaced = compiled("TopRule = z;");
  // The group shares ownership of its transducer, so recompiling or clearing the store leaves it
  // usable.
  EXPECT_TRUE(accepts(*g, "a b"));
  EXPECT_FALSE(accepts(*g, "z"));
  EXPECT_TRUE(accepts(*replaced, "z"));
  store.clear_cache();
  EXPECT_TRUE(accepts(*g, "c"));
}

TEST_F(FstGroup, SavingWritesTheMainTransducerAndChangesNothing) {
  compile_to_file(kNumRules, factories + "/num.fst");
  store.compile_fst_from_text(params, "TopRule = x $factory:num;", "handle:a", "/r/a.rule");
  store.compile_fst_from_text(params, "TopRule = y;", "handle:b", "/r/b.rule");
  fst_group united(params, {"handle:a", "handle:b"}, "u");
  // Accepting "x one" crosses the factory reference, which is what adds the second member checked
  // next.
  ASSERT_TRUE(accepts(united, "x one"));
  ASSERT_EQ(united.num_fsts(), 2);

  // Snapshot of the stored union before saving, so the test can show that save_fst writes member 0
  // and leaves the shared transducer unchanged.
  std::stringstream before;
  fst_cmp::dump_fst_to_stream(store.get_fst("u"), before);
  const std::string path = folder.path("saved.fst");
  united.save_fst(path);
  std::stringstream dumped;
  united.dump_fst_to_stream(dumped);
  std::ifstream file(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, before.str()) << "the union, not a factory rule";
  EXPECT_EQ(dumped.str(), before.str());
  // After saving, the stored input table has no text under FST_VERSION_SYMBOL_CODE, so whatever
  // saving writes there is not added to the shared copy.
  EXPECT_TRUE(store.get_fst("u")->InputSymbols()->Find(FST_VERSION_SYMBOL_CODE).empty())
      << "the shared transducer is never stamped";

  // A path whose folder does not exist makes save_fst throw io_exception.
  EXPECT_THROW(united.save_fst(folder.path("no/such/folder/x.fst")), io_exception);
}

// State 0 reads "a" twice, sigma twice, the space and epsilon; state 1 is
// final with only an epsilon arc, state 2 has only epsilon arcs, state 3 no
// arc at all.
test_fst_spec_t matching_spec() {
  // Each arc is {from, to, input text, output text, weight}, and each final is {state, weight};
  // state 6 is final but has no arcs.
  test_fst_spec_t spec;
  spec.arcs = {{0, 1, "a", "C:a", 1}, {0, 2, "a", "C:a", 2},
               {0, 3, "σ", "σ", 3},   {0, 4, "σ", "σ", 4},
               {0, 5, " ", "C: ", 5}, {0, 6, "", "N:{} x = 'y'", 6},
               {1, 6, "", "", 0},     {2, 6, "", "", 0},
               {2, 4, "", "", 0}};
  spec.finals = {{1, 0}, {6, 0}};
  return spec;
}

TEST_F(FstGroup, MatchingExactSigmaSpaceAndEpsilon) {
  auto g = hand_built(matching_spec());
  const generic_node_t start = g->start_node();
  // Starting with one default arc shows that match_arc replaces the vector's contents: a leftover
  // arc would appear in every summary.
  std::vector<generic_arc_t> arcs{generic_arc_t()};
  auto summary = [&](int symbol) {
    g->match_arc(symbol, start, arcs);
    std::string out;
    for (const generic_arc_t& arc : arcs)
      out += std::to_string(arc.ilabel) + "/" + std::to_string(arc.olabel) + "->" +
             std::to_string(arc.next.fst_index) + "," + std::to_string(arc.next.state) +
             "@" + std::to_string(static_cast<int>(arc.weight)) + " ";
    return out;
  };
  const int a = code('a'), b = code('b'), space = code(' ');
  const std::string A = std::to_string(a), B = std::to_string(b);
  struct case_t {
    const char* name;
    int symbol;
    std::string expected;
  };
  // For "a" the exact arcs come before the sigma arcs, and a sigma arc reports the matched symbol
  // as both its input and output label.
  const std::vector<case_t> cases = {
      {"exact first, then sigma with the symbol", a,
       A + "/" + A + "->0,1@1 " + A + "/" + A + "->0,2@2 " + A + "/" + A + "->0,3@3 " +
           A + "/" + A + "->0,4@4 "},
      {"sigma only", b, B + "/" + B + "->0,3@3 " + B + "/" + B + "->0,4@4 "},
      {"the space never matches sigma", space,
       std::to_string(space) + "/" + std::to_string(space) + "->0,5@5 "},
      {"epsilon never matches sigma", 0, "0/2000->0,6@6 "},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summary(c.symbol), c.expected);
  }

  // A final state of member 0 counts as more than epsilon, even though state 1 has only an epsilon
  // arc.
  EXPECT_FALSE(g->only_epsilon_transitions(generic_node_t(0, 0)));
  EXPECT_FALSE(g->only_epsilon_transitions(generic_node_t(0, 1))) << "final in member 0";
  EXPECT_TRUE(g->only_epsilon_transitions(generic_node_t(0, 2)));
  EXPECT_TRUE(g->only_epsilon_transitions(generic_node_t(0, 3))) << "no arc, not final";
  EXPECT_TRUE(g->is_final_node(generic_node_t(0, 1)));
  EXPECT_FALSE(g->is_final_node(generic_node_t(0, 2)));

  std::string text;
  g->find_isymbol(start, a, text);
  EXPECT_EQ(text, "a");
  g->find_osymbol(start, a, text);
  EXPECT_EQ(text, "C:a");
  // Code 0 reads back as "ε", and an output code with no entry leaves the text empty.
  g->find_isymbol(start, 0, text);
  EXPECT_EQ(text, "ε");
  g->find_osymbol(start, NL_RETURN_SYMBOL_CODE_START, text);
  EXPECT_EQ(text, "N:{} x = 'y'");
  g->find_osymbol(start, NL_RETURN_SYMBOL_CODE_START + 7, text);
  EXPECT_EQ(text, "");
  // The reverse lookups give the code for a known text and -1 for an unknown one.
  EXPECT_EQ(g->get_fst_at_index(0)->find_osymbol("N:{} x = 'y'"), NL_RETURN_SYMBOL_CODE_START);
  EXPECT_EQ(g->get_fst_at_index(0)->find_isymbol("no such text"), -1);
}

TEST_F(FstGroup, FactoryRuleFromTwoStatesGivesTwoMembersSharingOneTransducer) {
  compile_to_file(kNumRules, factories + "/num.fst");
  auto g = compiled(kTwoCallers);
  // Compiling alone links nothing; only a search that reaches a reference adds a member.
  EXPECT_EQ(g->num_fsts(), 1) << "nothing is linked before a search reaches it";

  EXPECT_TRUE(accepts(*g, "x one"));
  ASSERT_EQ(g->num_fsts(), 2);
  EXPECT_TRUE(accepts(*g, "x one"));
  EXPECT_TRUE(accepts(*g, "x two"));
  EXPECT_FALSE(accepts(*g, "x three"));
  EXPECT_EQ(g->num_fsts(), 2) << "later crossings reuse the link";

  // A reference reached from a second caller state adds its own member instead of reusing the
  // first one.
  EXPECT_TRUE(accepts(*g, "y two"));
  ASSERT_EQ(g->num_fsts(), 3);
  auto first = g->get_fst_at_index(1);
  auto second = g->get_fst_at_index(2);
  EXPECT_EQ(first->get_uri(), "factory:num");
  EXPECT_EQ(second->get_uri(), "factory:num");
  EXPECT_EQ(first->get_fst(), second->get_fst());
  EXPECT_EQ(first->get_fst(), store.get_fst("factory:num"));
  EXPECT_EQ(first->start_node().fst_index, 1);
  EXPECT_EQ(second->start_node().fst_index, 2);

  // Each member returns to its own caller's state, once.
  ASSERT_EQ(first->get_final_arcs().size(), 1u);
  ASSERT_EQ(second->get_final_arcs().size(), 1u);
  EXPECT_EQ(first->get_final_arcs()[0].next.fst_index, 0);
  EXPECT_NE(first->get_final_arcs()[0].next, second->get_final_arcs()[0].next);

  // A final state of a linked member is not a final position of the group.
  const int num_final =
      [&] {
        const auto& f = *first->get_fst();
        for (int s = 0; s < f.NumStates(); ++s)
          if (f.Final(s) != fst::TropicalWeight::Zero()) return s;
        return -1;
      }();
  ASSERT_GE(num_final, 0);
  EXPECT_FALSE(g->is_final_node(generic_node_t(1, num_final)));
}

// Member 0: from state 0, two references to one factory rule (weight 0.5,
// targets 1 and 2), then "b" to the final state 3.  The factory rule reads
// "a" into state 1, which is final with weight 0.25 and has an epsilon arc
// of its own; its return arcs weigh that final weight where they leave it.
TEST_F(FstGroup, LinksAndReturnArcsOfOneState) {
  test_fst_spec_t factory;
  factory.arcs = {{0, 1, "a", "C:a", 0}, {1, 2, "", "N:{} z = 'q'", 0}};
  factory.finals = {{1, 0.25}, {2, 0}};
  save_hand_built(factory, factories + "/f.fst");

  test_fst_spec_t grammar;
  // Both references leave state 0 with the same label, so the test can show they share one member.
  grammar.arcs = {{0, 1, "", "G:factory:f", 0.5}, {0, 2, "", "G:factory:f", 0.5},
                  {1, 3, "b", "C:b", 0},          {2, 3, "b", "C:b", 0}};
  grammar.finals = {{3, 0}};
  auto g = hand_built(grammar);
  const int G = DYN_NLK_RULE_SYMBOL_CODE_START;

  std::vector<generic_arc_t> arcs;
  // Matching epsilon at the start crosses both references, giving one link arc for each.
  g->match_arc(0, g->start_node(), arcs);
  ASSERT_EQ(arcs.size(), 2u);
  // Both arcs lead to the start of member 1, keep the 0.5 weight of their reference, and report
  // output 0.
  ASSERT_EQ(g->num_fsts(), 2) << "one member for both arcs of one state and label";
  for (const generic_arc_t& link : arcs) {
    EXPECT_EQ(link.next, generic_node_t(1, 0));
    EXPECT_EQ(link.ilabel, 0);
    EXPECT_EQ(link.olabel, 0) << "the reference itself is not reported";
    EXPECT_FLOAT_EQ(link.weight, 0.5f);
    EXPECT_EQ(link.nextstate, 0);
  }
  auto member = g->get_fst_at_index(1);
  EXPECT_TRUE(g->get_fst_at_index(0)->has_dynlink(0, G));
  // Return targets are recorded in the order of the reference arcs: state 1 first, then state 2.
  ASSERT_EQ(member->get_final_arcs().size(), 2u);
  EXPECT_EQ(member->get_final_arcs()[0].next, generic_node_t(0, 1));
  EXPECT_EQ(member->get_final_arcs()[1].next, generic_node_t(0, 2));

  // Matching the same state again adds no member and no return target.
  g->match_arc(0, g->start_node(), arcs);
  EXPECT_EQ(g->num_fsts(), 2);
  EXPECT_EQ(member->get_final_arcs().size(), 2u) << "no target is added twice";

  // At the linked member's final state epsilon offers the return arcs
  // first, then its own arcs; any other symbol offers no return arc.
  g->match_arc(0, generic_node_t(1, 1), arcs);
  ASSERT_EQ(arcs.size(), 3u);
  EXPECT_EQ(arcs[0].next, generic_node_t(0, 1));
  EXPECT_EQ(arcs[1].next, generic_node_t(0, 2));
  EXPECT_EQ(arcs[2].next, generic_node_t(1, 2));
  EXPECT_FLOAT_EQ(arcs[0].weight, 0.25f);
  EXPECT_FLOAT_EQ(arcs[1].weight, 0.25f);
  EXPECT_FLOAT_EQ(member->get_final_arcs()[0].weight, 0.0f) << "kept without it";
  // State 2 has final weight 0 and no arcs of its own, so only the two return arcs are offered,
  // with weight 0.
  g->match_arc(0, generic_node_t(1, 2), arcs);
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_FLOAT_EQ(arcs[0].weight, 0.0f) << "final weight 0 at state 2";
  // No arc reads "a" at state 1, and return arcs are offered only for epsilon, so the result is
  // empty.
  g->match_arc(code('a'), generic_node_t(1, 1), arcs);
  EXPECT_TRUE(arcs.empty());
  g->match_arc(0, generic_node_t(1, 0), arcs);
  EXPECT_TRUE(arcs.empty()) << "no return arc at a state that is not final";
  EXPECT_FALSE(g->is_final_node(generic_node_t(1, 1)));

  // Enumeration: own arcs, then return arcs at a final state.
  generic_arc_t arc;
  // The return value is false when an arc exists at the position. Position 0 is the member's own
  // arc, positions 1 and 2 are the return arcs, and positions 3 and -1 hold nothing.
  EXPECT_FALSE(g->get_arc_at_node_and_position(generic_node_t(1, 1), 0, arc));
  EXPECT_EQ(arc.next, generic_node_t(1, 2));
  EXPECT_FALSE(g->get_arc_at_node_and_position(generic_node_t(1, 1), 2, arc));
  EXPECT_EQ(arc.next, generic_node_t(0, 2));
  EXPECT_FLOAT_EQ(arc.weight, 0.25f);
  arc.weight = 42;
  EXPECT_TRUE(g->get_arc_at_node_and_position(generic_node_t(1, 1), 3, arc));
  EXPECT_TRUE(g->get_arc_at_node_and_position(generic_node_t(1, 1), -1, arc));
  EXPECT_EQ(arc.weight, 42) << "untouched when there is no arc";
  // State 0 of the member is not final, so its one own arc is the only position.
  EXPECT_FALSE(g->get_arc_at_node_and_position(generic_node_t(1, 0), 0, arc));
  EXPECT_TRUE(g->get_arc_at_node_and_position(generic_node_t(1, 0), 1, arc));
}

TEST_F(FstGroup, EnumerationMakesTheLinkOnFirstUse) {
  compile_to_file(kNumRules, factories + "/num.fst");
  test_fst_spec_t grammar;
  grammar.arcs = {{0, 1, "", "G:factory:num", 0}};
  grammar.finals = {{1, 0}};
  auto g = hand_built(grammar);
  generic_arc_t arc;
  // The link arc into the new member 1 is the first position, and asking again reuses that member.
  EXPECT_FALSE(g->get_arc_at_node_and_position(g->start_node(), 0, arc));
  EXPECT_EQ(arc.next.fst_index, 1);
  EXPECT_EQ(g->num_fsts(), 2);
  EXPECT_FALSE(g->get_arc_at_node_and_position(g->start_node(), 0, arc));
  EXPECT_EQ(g->num_fsts(), 2);
}

TEST_F(FstGroup, MissingFactoryFailsTheSearchAndKeepsTheMembers) {
  compile_to_file(kNumRules, factories + "/num.fst");
  auto g = compiled("TopRule = (x $factory:num) | (y $factory:missing);");
  EXPECT_TRUE(accepts(*g, "x one"));
  ASSERT_EQ(g->num_fsts(), 2);
  // The io_exception from the missing factory file passes out of the search; the members linked
  // before stay, and the group still works.
  EXPECT_EQ(error_of([&] { accepts(*g, "y one"); }),
            io_exception("Could not open file for reading:" + factories +
                         "/missing.fst").what());
  EXPECT_EQ(g->num_fsts(), 2);
  EXPECT_TRUE(accepts(*g, "x two"));
}

// A reference inside a transducer names a factory rule or a handle and
// nothing else: a transducer file must not make the engine open paths of
// its choosing.
TEST_F(FstGroup, ReferencesNameOnlyFactoriesAndHandles) {
  const std::string outside = folder.path("outside.fst");
  compile_to_file("TopRule = a;", outside);
  folder.folder("factory_rules/sub");
  compile_to_file("TopRule = a;", factories + "/sub/inner.fst");
  store.compile_fst_from_text(params, "TopRule = a;", "handle:known", "/r/k.rule");

  struct case_t {
    std::string reference;
    std::string expected;  // "" when the link is made
  };
  // The error names both the bad target and the URI of the grammar that held it.
  auto refused = [](const std::string& target) -> std::string {
    return rule_syntax_error(
               "A factory rule reference must name a factory: or handle: uri, "
               "but found: " + target + ", in: handle:hand").what();
  };
  // A file:, bare path, include: or http: target is refused by its scheme, while a factory name
  // with a folder part is reported as a missing file.
  const std::vector<case_t> cases = {
      {"file:" + outside, refused("file:" + outside)},
      {outside, refused(outside)},
      {"include:" + outside + ":TopRule", refused("include:" + outside + ":TopRule")},
      {"http:x", refused("http:x")},
      {"factory:../outside",
       io_exception("Could not open file for reading:" + factories +
                    "/../outside.fst").what()},
      {"factory:sub/inner",
       io_exception("Could not open file for reading:" + factories +
                    "/sub/inner.fst").what()},
      {"handle:absent",
       rule_syntax_error(std::string("Attempting to read handle, but it does not "
                                     "exist: absent, when trying to open: "
                                     "handle:absent")).what()},
      {"handle:known", ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.reference);
    // Removes the previous case's grammar so that the store count shows only the new grammar being
    // added.
    store.remove_from_cache("handle:hand");
    const int count = store_count();
    test_fst_spec_t grammar;
    grammar.arcs = {{0, 1, "", "G:" + c.reference, 0}};
    grammar.finals = {{1, 0}};
    auto g = hand_built(grammar);
    std::vector<generic_arc_t> arcs;
    EXPECT_EQ(error_of([&] { g->match_arc(0, g->start_node(), arcs); }), c.expected);
    // A refused or failed link leaves the group with member 0 alone.
    EXPECT_EQ(g->num_fsts(), c.expected.empty() ? 2 : 1);
    EXPECT_EQ(store_count(), count + 1) << "only the grammar itself was stored";
  }
}

// A factory rule that reaches itself adds a member at every level; the
// group stops at its limit with an error instead of growing without end.
TEST_F(FstGroup, SelfReachingFactoryRulesAreCapped) {
  compile_to_file("TopRule = $factory:self;", factories + "/self.fst");
  compile_to_file("TopRule = $factory:pong | b;", factories + "/ping.fst");
  compile_to_file("TopRule = $factory:ping;", factories + "/pong.fst");
  // Covers a rule that reaches itself directly and two rules that reach each other.
  for (const std::string uri : {"factory:self", "factory:ping"}) {
    SCOPED_TRACE(uri);
    fst_group g(uri);
    // Taking the epsilon closure from the start keeps crossing links, one new member per level,
    // until the cap throws.
    const std::string error = error_of([&] { epsilon_closure(g, {g.start_node()}); });
    EXPECT_NE(error.find("Too many factory rule links in one grammar (more than " +
                         std::to_string(MAX_FSTS_IN_FST_GROUP) + " transducers)"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("Rule Syntax Error"), std::string::npos);
    // The group stops at exactly MAX_FSTS_IN_FST_GROUP members when it throws.
    EXPECT_EQ(g.num_fsts(), MAX_FSTS_IN_FST_GROUP);
  }
}

// State 0: "a" (weight 0) to final state 1 and "b" (weight +infinity) to
// state 2, a dead end; state 3 has only an arc of weight +infinity.
test_fst_spec_t random_spec() {
  test_fst_spec_t spec;
  // kInfinity makes an arc that random choice never picks; state 2 has no arcs and is not final.
  spec.arcs = {{0, 1, "a", "C:a", 0}, {0, 2, "b", "C:b", kInfinity},
               {3, 1, "c", "C:c", kInfinity}};
  spec.finals = {{1, 0}};
  return spec;
}

TEST_F(FstGroup, RandomChoiceAlwaysChoosesOrStops) {
  auto g = hand_built(random_spec());
  generic_arc_t arc;
  for (int i = 0; i < 200; ++i) {
    // get_random_arc returns false when it chose an arc and true when it stops.
    ASSERT_FALSE(g->get_random_arc(g->start_node(), arc));
    ASSERT_EQ(arc.ilabel, code('a')) << "an arc of weight +infinity is never chosen";
    ASSERT_TRUE(g->get_random_arc(generic_node_t(0, 1), arc))
        << "a final state of member 0 without arcs stops";
  }

  // The draw lies below the total: the last candidate covers up to it.
  auto main = g->get_fst_at_index(0);
  // The arc of weight 0 gives the whole total of 1.0, and the arc of weight +infinity adds nothing
  // to it.
  double total = 0;
  main->get_total_weight(0, total);
  EXPECT_DOUBLE_EQ(total, 1.0);
  // The largest draw below the total still selects the last candidate, "a", while a draw equal to
  // the total throws.
  EXPECT_FALSE(main->get_arc_with_weight_less_than(0, std::nextafter(1.0, 0.0), arc));
  EXPECT_EQ(arc.ilabel, code('a'));
  EXPECT_THROW(main->get_arc_with_weight_less_than(0, 1.0, arc), arc_index_out_of_range);

  // State 2 has no arc, and state 3 has only an arc of weight +infinity; both throw with the state
  // number and the grammar's URI.
  for (int dead_end : {2, 3}) {
    SCOPED_TRACE(dead_end);
    EXPECT_EQ(error_of([&] { g->get_random_arc(generic_node_t(0, dead_end), arc); }),
              arc_index_out_of_range("Random walk found no arc to follow at state " +
                                     std::to_string(dead_end) + " of: handle:hand")
                  .what());
  }
}

TEST_F(FstGroup, RandomWalksLinkFactoryRulesAndReturn) {
  compile_to_file(kNumRules, factories + "/num.fst");
  auto g = compiled(kTwoCallers);
  std::set<std::string> sentences;
  for (int walk = 0; walk < 100; ++walk) {
    generic_node_t node = g->start_node();
    generic_arc_t arc;
    std::string sentence;
    int steps = 0;
    // Walks until get_random_arc reports a stop; the step cap turns a walk that never ends into a
    // failure.
    while (!g->get_random_arc(node, arc)) {
      ASSERT_LT(++steps, 100);
      // Only byte symbols add to the sentence, which is why the expected sentences end in the
      // spaces that were read.
      if (arc.ilabel >= BYTE_SYMBOL_CODE_START && arc.ilabel < BYTE_SYMBOL_CODE_END)
        sentence += static_cast<char>(arc.ilabel - BYTE_SYMBOL_CODE_START);
      node = arc.next;
    }
    ASSERT_TRUE(g->is_final_node(node));
    sentences.insert(sentence);
  }
  // Walks through both callers link two members of factory:num, so the group has three.
  EXPECT_EQ(g->num_fsts(), 3);
  EXPECT_EQ(sentences, (std::set<std::string>{"x one ", "x two ", "y one ", "y two "}));
}

}  // namespace
