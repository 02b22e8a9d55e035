// One member of a transducer group: a transducer from the store, plus the
// links that searches have made from it into factory rules and the return
// arcs that lead back out of it.
//
// A grammar refers to a factory rule by an arc reading epsilon whose output
// is a "G:" + URI symbol (codes 1500..1999).  The first time a search
// crosses such an arc from a state of this member, the member fetches the
// rule's transducer from the store, appends a new member for it to the
// group, gives that member a return arc to the crossed arc's target here,
// and records the link; later crossings from the same (state, label) reuse
// the link.  A link is an epsilon arc (labels 0) into the new member's
// start carrying the reference arc's weight; a return arc is an epsilon arc
// back to the calling member, followed from every final state of the
// factory rule and weighing that state's final weight.
//
// Ownership: the transducer is shared with the store and with every other
// member made from the same URI; the member owns its link tables and
// return arcs.  The group owns its members (shared pointers in a vector
// that linking appends to; members are never moved or removed).
//
// Errors: construction passes on the store's errors (and builds nothing).
// Linking passes on the store's errors for the referenced URI, refuses a
// reference that names neither a "factory:" nor a "handle:" URI
// (rule_syntax_error), and refuses to grow a group past
// MAX_FSTS_IN_FST_GROUP members (rule_syntax_error: a factory rule that
// reaches itself would otherwise add members without end); a refused or
// failed crossing adds nothing.  The weighted random choice raises
// arc_index_out_of_range at a state where it has nothing to choose.
// No locks: a group is searched by one thread at a time.
#ifndef WEXANLU_RUNTIME_CONNECTED_FST_H
#define WEXANLU_RUNTIME_CONNECTED_FST_H

#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <fst/fst-decl.h>

namespace fst {
template <class FST>
class ArcIterator;
}  // namespace fst

#include "generic_arc.h"
#include "wexanluapi/parameters.h"

namespace wexanlu {

// Most members one group may have.  Real grammars link a few hundred
// factory-rule crossings at most; only a factory rule that reaches itself
// (directly or through others) comes near this.
constexpr int MAX_FSTS_IN_FST_GROUP = 100000;

class connected_fst {
 public:
  using fst_ptr = std::shared_ptr<fst::StdVectorFst>;
  using member_list = std::vector<std::shared_ptr<connected_fst>>;
  using rule_params_map = std::unordered_map<std::string, std::string>;

  // What a member needs to report arcs and to link new members; pointers
  // borrowed from the group for one call.
  struct match_data_t {
    std::vector<generic_arc_t>* out = nullptr;      // arcs are appended here
    member_list* fsts = nullptr;                    // the group's members
    std::map<std::string, int>* name_to_index = nullptr;  // members made in
                                                          // this call
  };

  // One constructor per road into the store; each fetches first, so a
  // failing store leaves no member.
  connected_fst(int index, const std::string& uri);
  connected_fst(int index, const std::string& uri, const std::string& text,
                const cmp_params_t& params, const std::string& path);
  connected_fst(int index, const std::string& uri, std::istream& in);
  connected_fst(int index, const cmp_params_t& params,
                const std::vector<std::string>& uris, const std::string& name);

  const generic_node_t& start_node() const { return start; }
  const std::string& get_uri() const { return uri; }
  const fst_ptr& get_fst() const { return fst; }

  // Only member 0 has final positions.
  bool is_final(int s) const;
  // The final weight of s in this member's transducer (+infinity when s is
  // not final there), whichever member this is.
  float final_weight(int s) const;
  // True when every arc of s reads epsilon (or s has none), unless s is a
  // final state of member 0.  Return arcs are not counted.
  bool only_epsilon_transitions(int s) const;

  // Appends to *data.out the arcs of node.state that read `symbol`: return
  // arcs (symbol 0 at a final state), then exact matches, then sigma arcs
  // carrying the symbol (not for 0 or the space, 42); factory references
  // are replaced by their links.
  void match_arc(int symbol, const generic_node_t& node, match_data_t& data);
  void match_symbol(int symbol, fst::ArcIterator<fst::StdVectorFst>& aiter,
                    int s, int narcs, match_data_t& data);
  void match_non_blank_char(int symbol,
                            fst::ArcIterator<fst::StdVectorFst>& aiter, int s,
                            int narcs, match_data_t& data);

  // Texts of labels: special codes and bytes without the table, else the
  // table's entry ("" when absent).
  void find_isymbol(int key, std::string& out) const;
  void find_osymbol(int key, std::string& out) const;
  // Keys of texts in the tables; -1 when absent.
  int find_isymbol(const std::string& text) const;
  int find_osymbol(const std::string& text) const;

  // The rule parameters kept as the input table's name.
  void get_rule_params(rule_params_map& params) const;

  void save_open_fst(const std::string& path) const;
  void dump_fst_to_stream(std::ostream& out) const;

  // --- Factory-rule links ------------------------------------------------

  // The link for a reference arc leaving s, made on first crossing; every
  // crossing adds the arc's target as a return arc of the linked member.
  generic_arc_t get_arc_to_fst(const fst::StdArc& arc, int s,
                               match_data_t& data);
  // Makes a new link unconditionally (the second step of get_arc_to_fst).
  generic_arc_t create_arc_to_new_fst(const fst::StdArc& arc, int s,
                                      match_data_t& data);
  // Index of the member for the reference `olabel`: one made earlier in
  // this call, else a new member appended to the group.
  int get_fst_index(int olabel, match_data_t& data);
  // Adds a return arc unless one leads to the same position.
  void add_final_arc(const generic_arc_t& arc);
  // Records a link unless (s, olabel) has one already.
  void add_dynlink_arc(int s, int olabel, const generic_arc_t& link);
  void add_dynlink_arc(int s, int olabel, generic_arc_t&& link);
  // Appends the return arcs when symbol is 0 and s is final here, each
  // weighing the final weight of s.
  void match_final_arcs(int symbol, int s, std::vector<generic_arc_t>& out);

  // --- Walks -------------------------------------------------------------

  // Sum of exp(-w) over the candidates of a random step at s.
  void get_total_weight(int s, double& total) const;
  // The candidate at which the running sum first exceeds `draw`; true when
  // that is stopping at a final state of member 0.  arc_index_out_of_range
  // when no candidate does.
  bool get_arc_with_weight_less_than(int s, double draw,
                                     generic_arc_t& arc) const;
  // A weighted random step from s (draw in [0, total)); true means stop.
  bool get_random_arc(int s, generic_arc_t& arc, match_data_t& data);
  // Arc number `pos` of s, then the return arcs (weighing the final weight
  // of s); true when there is none.
  bool get_arc_at_node_and_position(int s, int pos, generic_arc_t& arc,
                                    match_data_t& data);

  // Read-only views for tests and diagnostics.
  const std::vector<generic_arc_t>& get_final_arcs() const {
    return final_arcs;
  }
  bool has_dynlink(int s, int olabel) const;

 private:
  void set_start();
  bool is_state(int s) const;
  bool is_final_here(int s) const;
  int num_arcs(int s) const;
  generic_arc_t own_arc(const fst::StdArc& arc) const;
  // Return arc i as offered at the final state s: its stored weight (0)
  // times the final weight of s.
  generic_arc_t return_arc(int s, size_t i) const;
  // `arc` as reported: its link when it is a factory reference.
  generic_arc_t report_arc(const fst::StdArc& arc, int s, match_data_t& data);

  std::string uri;
  fst_ptr fst;
  std::vector<generic_arc_t> final_arcs;
  std::set<generic_node_t> final_arc_targets;
  std::map<int32_t, std::map<int32_t, generic_arc_t>> dynlinks;
  generic_node_t start;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_CONNECTED_FST_H
