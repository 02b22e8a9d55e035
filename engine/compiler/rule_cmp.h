// Turns the flattened element list of a rule set into the states and
// weighted edges of a transducer, in one pass and without a syntax tree.
//
//   rule_cmp rc(v.get_rule_list(), 2 * v.get_rule_list().size());
//   for (const element_t& el : elements) rc << el;
//   edge_t e;
//   while (rc >> e) edges.push_back(e);
//   // states 0 .. rc.number_of_nodes() - 1; 0 starts, rc.final_node() ends
//
// Preconditions: every rule named in the list has its state pair in the
// rule map (the vocabulary builds the map from the same list), and the
// states below first_free_node are the rules' own.  An operand of "|", "?",
// "*" or "+" that spans several elements arrives as one parenthesised group.
//
// Throws no_top_rule (construction, no "TopRule"/"TopGrammar" in the map),
// rule_syntax_error (a rule missing from the map, a ")" without an open
// group) and value_error (a weight or heuristic that is not a number).
//
// The rule map is borrowed and must outlive the rule_cmp.  One rule_cmp
// serves one compile on one thread.
#ifndef WEXANLU_COMPILER_RULE_CMP_H
#define WEXANLU_COMPILER_RULE_CMP_H

#include <deque>
#include <string>
#include <unordered_map>

#include "edge.h"
#include "element.h"

namespace wexanlu {

class rule_cmp {
 public:
  rule_cmp(std::unordered_map<std::string, node_pair_t>& rules,
           int first_free_node);

  // Compiles one element; feed the whole list in order before draining.
  rule_cmp& operator<<(const element_t& el);

  // Moves the oldest queued edge into `edge`.  With no edge left, `edge` is
  // left as it was and the conversion to bool becomes false.
  rule_cmp& operator>>(edge_t& edge);

  // True when the most recent >> delivered an edge.
  explicit operator bool() const { return !exhausted_; }

  bool is_empty() const { return edges_.empty(); }
  int final_node() const { return final_; }
  // States are numbered 0 .. number_of_nodes() - 1.
  int number_of_nodes() const { return next_node_; }
  void end_processing() {}

 private:
  void processRULENAME_ELTYPE(const element_t& el);
  void processRULEREF_ELTYPE(const element_t& el);
  void processWORD_ELTYPE(const element_t& el);
  void processNLRETURN_ELTYPE(const element_t& el);
  void processFACTORY_RULEREF_ELTYPE(const element_t& el);
  void processOR_ELTYPE(const element_t& el);
  void processWEIGHT_ELTYPE(const element_t& el);
  void processOPTIONAL_ELTYPE(const element_t& el);
  void processKLEENE_ELTYPE(const element_t& el);
  void processPLUS_KLEENE_ELTYPE(const element_t& el);
  void processOPENPARENT_ELTYPE(const element_t& el);
  void processCLOSEPARENT_ELTYPE(const element_t& el);
  void processENDRULEDEF_ELTYPE(const element_t& el);
  void processRULESTART_ELTYPE(const element_t& el);
  void processRULEEND_ELTYPE(const element_t& el);
  void processHEURISTIC_PER_CHAR(const element_t& el);

  // prev := curr, curr := a new state; returns it.
  int create_new_node_keep_curr();
  // curr := a new state, prev unchanged; returns it.
  int create_new_node_keep_prev();
  // A new state; prev and curr unchanged.
  int create_new_node();

  // Moves one element forward unless an alternative is pending, in which
  // case the element spans the same two states as the one before it.
  void step_unless_pending();
  // An edge between two states: ε:ε unless labels are given.
  void queue_edge(int from, int to, double weight, const std::string& ilabel,
                  const std::string& olabel);
  void queue_epsilon_edge(int from, int to, double weight = 0.0);
  const node_pair_t& find_rule(const std::string& name) const;

  bool exhausted_;
  std::deque<edge_t> edges_;
  std::deque<node_pair_t> group_stack_;
  bool or_pending_;
  int prev_;
  int curr_;
  node_pair_t rule_;
  int next_node_;
  int final_;
  std::unordered_map<std::string, node_pair_t>& rules_;
  double heuristic_weight_;
};

}  // namespace wexanlu

#endif  // WEXANLU_COMPILER_RULE_CMP_H
