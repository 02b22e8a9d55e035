// A compiled grammar as the runtime searches it: a list of member
// transducers joined into one graph.
//
// Member 0 is the grammar itself, made by the constructor through the store
// (one constructor per road: fetch, compile, stream load, union); members 1
// and up are factory rules that searches link in on first crossing, in that
// order, and are never removed.  Positions (generic_node_t) name a member
// and a state; arcs (generic_arc_t) carry the position they lead to.
//
// Ownership: the group owns its members by shared pointer; the members
// share their transducers with the store, so member 0 keeps the transducer
// it was made with even when the store's entry is replaced or removed.
// Create groups as std::shared_ptr<fst_group>; callers outside the runtime
// hold them as std::shared_ptr<fst_group_base>.
//
// Errors: construction passes on the store's errors (no group is made);
// searching passes on the linking errors of connected_fst; the writers
// pass on io_exception and fst_exception.  No lock: searching changes the
// group (links, members), so one thread at a time.
#ifndef WEXANLU_RUNTIME_FST_GROUP_H
#define WEXANLU_RUNTIME_FST_GROUP_H

#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "connected_fst.h"
#include "generic_arc.h"
#include "wexanluapi/fst_group_base.h"
#include "wexanluapi/parameters.h"

namespace wexanlu {

class fst_group : public fst_group_base {
 public:
  // The store's transducer for the URI (loaded first for "factory:" and
  // "file:" URIs that it lacks).
  explicit fst_group(const std::string& uri);
  // Compiles the rule text under the "handle:" URI.
  fst_group(const std::string& uri, const std::string& text,
            const cmp_params_t& params, const std::string& path);
  // Reads a stored transducer from the stream under the "handle:" URI.
  fst_group(const std::string& uri, std::istream& in);
  // The union of the listed transducers, stored under `name`.
  fst_group(const cmp_params_t& params, const std::vector<std::string>& uris,
            const std::string& name);

  generic_node_t start_node() const;
  // Only positions of member 0 can be final.
  bool is_final_node(const generic_node_t& node) const;
  // What ending a path at a final position adds to its weight: member 0's
  // final weight there (+infinity at a position that is not final).
  float final_weight(const generic_node_t& node) const;
  bool only_epsilon_transitions(const generic_node_t& node) const;
  // Clears `out`, then appends the arcs from `node` that read `symbol`
  // (links into factory rules made as needed).
  void match_arc(int symbol, const generic_node_t& node,
                 std::vector<generic_arc_t>& out);
  // A weighted random step; true means stop here.
  bool get_random_arc(const generic_node_t& node, generic_arc_t& arc);
  // The arc at a position of the node's arcs; true when there is none.
  bool get_arc_at_node_and_position(const generic_node_t& node, int position,
                                    generic_arc_t& arc);
  void find_isymbol(const generic_node_t& node, int key,
                    std::string& out) const;
  void find_osymbol(const generic_node_t& node, int key,
                    std::string& out) const;

  void save_fst(const std::string& path) override;
  void dump_fst_to_stream(std::ostream& out) override;
  bool get_rule_param(const std::string& name, std::string& value) override;

  std::shared_ptr<connected_fst> get_fst_at_index(int index) const;
  int num_fsts() const;

 private:
  void add_main_member(std::shared_ptr<connected_fst> member);
  connected_fst& member(const generic_node_t& node) const;

  std::vector<std::shared_ptr<connected_fst>> fsts;
  std::unordered_map<std::string, std::string> rule_params;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_FST_GROUP_H
