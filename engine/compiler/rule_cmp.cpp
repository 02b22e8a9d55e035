// Elements to edges in one pass.
//
// The idea: the element list is already in the order in which a Thompson-
// style construction would visit it, with every operator written before its
// operand ("?", "*", "+") or between two operands ("|"), and every operand of
// more than one element wrapped in a group.  So no tree is needed: three
// state numbers describe where we are.  `prev` is where the current element
// starts, `curr` where it ends, `next_node` the next free state.  A normal
// element steps (prev := curr, curr := new) and queues its edge prev -> curr.
//
// "|" sets `or_pending`: the next element does not step, so it spans the same
// prev -> curr pair as the element before it, i.e. runs in parallel with it.
// "?", "*" and "+" step once to make the pair that their operand will span,
// add the skip (prev -> curr) and/or back (curr -> prev) edge over it, and
// then set `or_pending` so that the operand reuses that very pair.
//
// A group "(" steps unless pending, remembers the outer pair on a stack and
// continues inside from a fresh inner start state reached by an ε edge from
// the outer start; ")" joins wherever the inner elements ended to the outer
// end by an ε edge and makes the outer pair current again.  Seen from
// outside, a group therefore behaves exactly like one element spanning
// (outer start, outer end), which is why the operators above may take a
// group as their operand.
//
// Markers (NL returns, factory-reference start/end, parsed-variable start
// and end) and weights always step: they are chained, not alternatives, and
// they leave a pending "|" for the element after them.
//
// Cost: O(1) per element plus one queued edge per transition; memory is the
// queue of edges and the stack of open groups.
#include "rule_cmp.h"

#include <utility>

#include "generic_symbol.h"
#include "string_utils.h"
#include "symbol_codes.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

const std::string& epsilon() {
  return generic_symbol_t::special_symbols[EPSILON_SYMBOL_CODE];
}

}  // namespace

rule_cmp::rule_cmp(std::unordered_map<std::string, node_pair_t>& rules,
                   int first_free_node)
    : exhausted_(true),
      or_pending_(false),
      prev_(0),
      curr_(0),
      rule_(),
      next_node_(first_free_node),
      final_(1),
      rules_(rules),
      heuristic_weight_(0.0) {
  if (rules_.count("TopRule") == 0 && rules_.count("TopGrammar") == 0)
    throw no_top_rule("Could not find top rule:TopRule");
}

rule_cmp& rule_cmp::operator<<(const element_t& el) {
  switch (el.kind) {
    case RULENAME_ELTYPE: processRULENAME_ELTYPE(el); break;
    case RULEREF_ELTYPE: processRULEREF_ELTYPE(el); break;
    case WORD_ELTYPE:
    case SIGMA_ELTYPE: processWORD_ELTYPE(el); break;
    case NLRETURN_ELTYPE: processNLRETURN_ELTYPE(el); break;
    case FACTORY_RULEREF_ELTYPE: processFACTORY_RULEREF_ELTYPE(el); break;
    case OR_ELTYPE: processOR_ELTYPE(el); break;
    case WEIGHT_ELTYPE: processWEIGHT_ELTYPE(el); break;
    case OPTIONAL_ELTYPE: processOPTIONAL_ELTYPE(el); break;
    case OPENPARENT_ELTYPE: processOPENPARENT_ELTYPE(el); break;
    case CLOSEPARENT_ELTYPE: processCLOSEPARENT_ELTYPE(el); break;
    case ENDRULEDEF_ELTYPE: processENDRULEDEF_ELTYPE(el); break;
    case HEURISTIC_PER_CHAR_ELTYPE: processHEURISTIC_PER_CHAR(el); break;
    case KLEENE_ELTYPE: processKLEENE_ELTYPE(el); break;
    case PLUS_KLEENE_ELTYPE: processPLUS_KLEENE_ELTYPE(el); break;
    case RULESTART_ELTYPE:
    case PARSEVAR_START_ELTYPE: processRULESTART_ELTYPE(el); break;
    case RULEEND_ELTYPE:
    case PARSEVAR_END_ELTYPE: processRULEEND_ELTYPE(el); break;
    default:
      // UNDEFINED_ELTYPE and unknown kinds leave no trace.
      break;
  }
  return *this;
}

rule_cmp& rule_cmp::operator>>(edge_t& edge) {
  if (edges_.empty()) {
    exhausted_ = true;
    return *this;
  }
  edge = std::move(edges_.front());
  edges_.pop_front();
  exhausted_ = false;
  return *this;
}

// --- State moves -----------------------------------------------------------

int rule_cmp::create_new_node_keep_curr() {
  prev_ = curr_;
  curr_ = create_new_node();
  return curr_;
}

int rule_cmp::create_new_node_keep_prev() {
  curr_ = create_new_node();
  return curr_;
}

int rule_cmp::create_new_node() { return next_node_++; }

void rule_cmp::step_unless_pending() {
  if (!or_pending_) create_new_node_keep_curr();
}

void rule_cmp::queue_edge(int from, int to, double weight,
                          const std::string& ilabel,
                          const std::string& olabel) {
  edges_.push_back(edge_t{from, to, weight, ilabel, olabel});
}

void rule_cmp::queue_epsilon_edge(int from, int to, double weight) {
  queue_edge(from, to, weight, epsilon(), epsilon());
}

const node_pair_t& rule_cmp::find_rule(const std::string& name) const {
  const auto it = rules_.find(name);
  if (it == rules_.end())
    throw rule_syntax_error("Could not find rule definition for rule:" + name);
  return it->second;
}

// --- Handlers ----------------------------------------------------------------

void rule_cmp::processRULENAME_ELTYPE(const element_t& el) {
  // Pending "|", open groups and the heuristic carry over between rules.
  rule_ = find_rule(el.value);
  prev_ = curr_ = rule_.start;
}

void rule_cmp::processRULEREF_ELTYPE(const element_t& el) {
  const node_pair_t referenced = find_rule(el.value);
  step_unless_pending();
  queue_epsilon_edge(prev_, referenced.start);
  queue_epsilon_edge(referenced.end, curr_);
  or_pending_ = false;
}

void rule_cmp::processWORD_ELTYPE(const element_t& el) {
  step_unless_pending();
  queue_edge(prev_, curr_, heuristic_weight_, el.value,
             el.formatted_element());
  or_pending_ = false;
}

void rule_cmp::processNLRETURN_ELTYPE(const element_t& el) {
  create_new_node_keep_curr();
  queue_edge(prev_, curr_, 0.0, epsilon(), el.formatted_element());
}

void rule_cmp::processFACTORY_RULEREF_ELTYPE(const element_t& el) {
  step_unless_pending();
  queue_edge(prev_, curr_, 0.0, epsilon(), el.formatted_element());
  or_pending_ = false;
}

void rule_cmp::processOR_ELTYPE(const element_t&) { or_pending_ = true; }

void rule_cmp::processWEIGHT_ELTYPE(const element_t& el) {
  const double weight = to_double(el.value);
  create_new_node_keep_curr();
  queue_epsilon_edge(prev_, curr_, weight);
}

void rule_cmp::processOPTIONAL_ELTYPE(const element_t&) {
  step_unless_pending();
  queue_epsilon_edge(prev_, curr_);
  or_pending_ = true;
}

void rule_cmp::processKLEENE_ELTYPE(const element_t&) {
  step_unless_pending();
  queue_epsilon_edge(prev_, curr_);
  queue_epsilon_edge(curr_, prev_);
  or_pending_ = true;
}

void rule_cmp::processPLUS_KLEENE_ELTYPE(const element_t&) {
  step_unless_pending();
  queue_epsilon_edge(curr_, prev_);
  or_pending_ = true;
}

void rule_cmp::processOPENPARENT_ELTYPE(const element_t&) {
  step_unless_pending();
  group_stack_.push_back(node_pair_t{prev_, curr_});
  create_new_node_keep_prev();
  queue_epsilon_edge(prev_, curr_);
  or_pending_ = false;
}

void rule_cmp::processCLOSEPARENT_ELTYPE(const element_t&) {
  // The element-list builder emits balanced groups; a stray ")" is a fault
  // of whoever built the list, not a reason to read past the stack.
  if (group_stack_.empty())
    throw rule_syntax_error(
        "Closing parenthesis without a matching opening parenthesis");
  const node_pair_t outer = group_stack_.back();
  group_stack_.pop_back();
  queue_epsilon_edge(curr_, outer.end);
  prev_ = outer.start;
  curr_ = outer.end;
}

void rule_cmp::processENDRULEDEF_ELTYPE(const element_t&) {
  queue_epsilon_edge(curr_, rule_.end);
}

void rule_cmp::processRULESTART_ELTYPE(const element_t& el) {
  create_new_node_keep_curr();
  queue_edge(prev_, curr_, 0.0, epsilon(), el.formatted_element());
}

void rule_cmp::processRULEEND_ELTYPE(const element_t& el) {
  create_new_node_keep_curr();
  queue_edge(prev_, curr_, 0.0, epsilon(), el.formatted_element());
}

void rule_cmp::processHEURISTIC_PER_CHAR(const element_t& el) {
  heuristic_weight_ = to_double(el.value);
}

}  // namespace wexanlu
