/*
 * Answers search queries on a grammar made of member transducers, with member 0 built by each
 * constructor and later members held in `fsts`. Every position query goes to the member named by
 * the node's fst_index. Arc queries build a fresh arc_query per call, which hands that member the
 * group's own member list by pointer rather than a copy. Finality, final weights, the writers and
 * rule parameters come from member 0 only.
 */
#include "fst_group.h"

#include <limits>
#include <map>
#include <utility>

namespace wexanlu {

namespace {

// What one arc query hands to a member: where arcs go (the caller's vector,
// or scratch of its own) and the map of members made during this query.
// Points into itself, so it is neither copied nor moved.
struct arc_query {
  arc_query(connected_fst::member_list& fsts,
            std::vector<generic_arc_t>* out = nullptr) {
    // Without a caller vector the arcs go to scratch and are dropped when the query ends; the
    // random-arc and position queries only need their single `arc` result.
    data.out = out != nullptr ? out : &scratch;
    data.fsts = &fsts;
    data.name_to_index = &name_to_index;
  }
  arc_query(const arc_query&) = delete;
  arc_query& operator=(const arc_query&) = delete;

  std::vector<generic_arc_t> scratch;
  std::map<std::string, int> name_to_index;
  connected_fst::match_data_t data;
};

}  // namespace

fst_group::fst_group(const std::string& uri) {
  add_main_member(std::make_shared<connected_fst>(0, uri));
}

fst_group::fst_group(const std::string& uri, const std::string& text,
                     const cmp_params_t& params, const std::string& path) {
  add_main_member(std::make_shared<connected_fst>(0, uri, text, params, path));
}

fst_group::fst_group(const std::string& uri, std::istream& in) {
  add_main_member(std::make_shared<connected_fst>(0, uri, in));
}

fst_group::fst_group(const cmp_params_t& params,
                     const std::vector<std::string>& uris,
                     const std::string& name) {
  add_main_member(std::make_shared<connected_fst>(0, params, uris, name));
}

void fst_group::add_main_member(std::shared_ptr<connected_fst> main) {
  fsts.push_back(std::move(main));
  // Must follow the push_back, since it indexes fsts[0]; rule parameters are read once here, so
  // members added later by searches never change them.
  fsts[0]->get_rule_params(rule_params);
}

// No bounds check: node.fst_index must be below num_fsts().
connected_fst& fst_group::member(const generic_node_t& node) const {
  return *fsts[node.fst_index];
}

generic_node_t fst_group::start_node() const { return fsts[0]->start_node(); }

bool fst_group::is_final_node(const generic_node_t& node) const {
  // A state that is final inside a factory member does not count, so a path can only end after
  // returning to member 0.
  return node.fst_index == 0 && fsts[0]->is_final(node.state);
}

float fst_group::final_weight(const generic_node_t& node) const {
  return is_final_node(node) ? fsts[0]->final_weight(node.state)
                             : std::numeric_limits<float>::infinity();
}

bool fst_group::only_epsilon_transitions(const generic_node_t& node) const {
  return member(node).only_epsilon_transitions(node.state);
}

void fst_group::match_arc(int symbol, const generic_node_t& node,
                          std::vector<generic_arc_t>& out) {
  // Cleared first so `out` holds only this call's arcs, even if the member appends nothing.
  out.clear();
  arc_query query(fsts, &out);
  member(node).match_arc(symbol, node, query.data);
}

bool fst_group::get_random_arc(const generic_node_t& node, generic_arc_t& arc) {
  arc_query query(fsts);
  return member(node).get_random_arc(node.state, arc, query.data);
}

bool fst_group::get_arc_at_node_and_position(const generic_node_t& node,
                                             int position, generic_arc_t& arc) {
  arc_query query(fsts);
  return member(node).get_arc_at_node_and_position(node.state, position, arc,
                                                   query.data);
}

void fst_group::find_isymbol(const generic_node_t& node, int key,
                             std::string& out) const {
  member(node).find_isymbol(key, out);
}

void fst_group::find_osymbol(const generic_node_t& node, int key,
                             std::string& out) const {
  member(node).find_osymbol(key, out);
}

void fst_group::save_fst(const std::string& path) {
  fsts[0]->save_open_fst(path);
}

void fst_group::dump_fst_to_stream(std::ostream& out) {
  fsts[0]->dump_fst_to_stream(out);
}

bool fst_group::get_rule_param(const std::string& name, std::string& value) {
  auto found = rule_params.find(name);
  if (found == rule_params.end()) return false;
  value = found->second;
  return true;
}

// Unlike member(), at() throws std::out_of_range for an index outside 0..num_fsts()-1.
std::shared_ptr<connected_fst> fst_group::get_fst_at_index(int index) const {
  return fsts.at(index);
}

int fst_group::num_fsts() const { return static_cast<int>(fsts.size()); }

}  // namespace wexanlu
