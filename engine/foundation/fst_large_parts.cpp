// Large parts of a grammar determinised on their own.
//
// Finding the candidates.  The dominator tree of the states reachable from
// the start is computed once, with Lengauer and Tarjan's algorithm over a
// depth-first search, and numbered by a walk of the tree so that "s dominates t" is a comparison of
// intervals.  A join t (at least kJoinArcs arcs in) proposes its immediate
// dominator; a loop arc t -> s (epsilon, s dominating t) proposes s.
//
// Checking a part.  The part of (s, t) is found by a backward search from t
// over the arcs that enter each state, not going on from s.  By
// construction every live arc into a state of the part other than s comes
// from the part; the search then checks the rest of the definition in the
// header (arcs out of the part, finals, start, s found).  These checks, not
// the dominator tree, are what make a replacement keep the relation: every
// path from the start that enters the part does so through s, stays in the
// part until t, and what it does between s and t is a path of the part.  So
// the tree may go stale as parts are replaced; a candidate that no longer
// fits is simply skipped.
//
// Which parts.  Taking a part apart costs its epsilon removal and
// determinisation once more; it pays where epsilons join the part to
// something wide: where the exit's epsilon closure holds many arcs, or where
// a state that many arcs enter (the end of a large alternation, the end of
// the repetition that leads back) reaches the entry by epsilons.  An
// alternation between two words is left to the optimisation of the whole,
// where it costs what it costs there.  The tests are searches of at most
// kClosureStates states.
//
// Order.  Parts nest (a part inside another is a strict subset of it), so
// the candidates are measured once on the transducer as given and replaced
// from the smallest up; each is found and tested again on the transducer as
// it is by then, its inner parts already deterministic.
//
// Memory.  The arcs into each state are kept in one array for the
// transducer as given and in lists of their own only for states that change;
// a determinised part reuses the states of the part it replaces.
//
// Cost: O(m log n) for the dominator tree, whatever the depth of the
// grammar's groups; each candidate
// costs its part's size twice (measuring, replacing) plus OpenFst's epsilon
// removal and determinisation of the part, so parts nested n deep are
// determinised n times, each time with their inner parts deterministic.
#include "fst_large_parts.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fst/encode.h>
#include <fst/rmepsilon.h>

#include "fst_operations.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

using fst::StdArc;
using fst::StdVectorFst;
using StateId = StdArc::StateId;
using Weight = fst::TropicalWeight;

// A state that at least this many arcs enter proposes a part.
constexpr std::size_t kJoinArcs = 8;
// A part is replaced only when the epsilon closure of its exit holds at
// least kClosureArcs arcs other than epsilons, or a state entered by at
// least kJoinArcs arcs reaches its entry by epsilons (see worth_replacing);
// searches of more than kClosureStates states count as both.
constexpr std::size_t kClosureArcs = 16;
constexpr std::size_t kClosureStates = 1024;

bool is_epsilon(const StdArc& arc) { return arc.ilabel == 0 && arc.olabel == 0; }

// Dominator tree of the states reachable from the start.
class dominator_tree {
 public:
  template <class Preds>
  dominator_tree(const StdVectorFst& f, const Preds& preds) {
    const StateId n = f.NumStates();
    postorder_.assign(n, -1);
    idom_.assign(n, fst::kNoStateId);
    const StateId start = f.Start();
    if (start == fst::kNoStateId) return;
    const std::vector<StateId> order = depth_first_postorder(f, start);
    immediate_dominators(start, preds);
    number_tree(start, order);
  }

  bool reachable(StateId s) const { return postorder_[s] >= 0; }
  StateId idom(StateId s) const { return idom_[s]; }
  // True when every path from the start to b passes a (a state dominates
  // itself); both must be reachable.
  bool dominates(StateId a, StateId b) const {
    return enter_[a] <= enter_[b] && leave_[b] <= leave_[a];
  }

 private:
  // Numbers the states reachable from `start` in the preorder and the
  // postorder of one depth-first search, notes each one's parent in its
  // tree, and returns them in postorder.
  std::vector<StateId> depth_first_postorder(const StdVectorFst& f,
                                             StateId start) {
    std::vector<StateId> order;
    struct frame {
      StateId state;
      std::size_t next_arc;
    };
    std::vector<frame> stack;
    preorder_.assign(postorder_.size(), -1);
    parent_.assign(postorder_.size(), fst::kNoStateId);
    stack.push_back({start, 0});
    preorder_[start] = 0;
    by_preorder_.push_back(start);
    while (!stack.empty()) {
      const StateId s = stack.back().state;
      const std::size_t i = stack.back().next_arc;
      if (i < f.NumArcs(s)) {
        ++stack.back().next_arc;
        fst::ArcIterator<StdVectorFst> arc(f, s);
        arc.Seek(i);
        const StateId next = arc.Value().nextstate;
        if (preorder_[next] < 0) {
          preorder_[next] = static_cast<int>(by_preorder_.size());
          by_preorder_.push_back(next);
          parent_[next] = s;
          stack.push_back({next, 0});
        }
      } else {
        postorder_[s] = static_cast<int>(order.size());
        order.push_back(s);
        stack.pop_back();
      }
    }
    return order;
  }

  // Lengauer and Tarjan's algorithm (the simple version, with path
  // compression): O(m log n) whatever the shape.  The iterative scheme of
  // Cooper, Harvey and Kennedy walks the dominator chains at every join,
  // which is quadratic where many arcs from deep inside nested groups meet.
  template <class Preds>
  void immediate_dominators(StateId start, const Preds& preds) {
    const std::size_t n = postorder_.size();
    std::vector<int> semi(n, -1);
    std::vector<StateId> label(n), ancestor(n, fst::kNoStateId);
    std::vector<std::vector<StateId>> bucket(n);
    for (StateId v : by_preorder_) {
      semi[v] = preorder_[v];
      label[v] = v;
    }
    std::vector<StateId> path;
    // The state of least semidominator on the compressed path above v.
    auto eval = [&](StateId v) {
      if (ancestor[v] == fst::kNoStateId) return v;
      StateId x = v;
      while (ancestor[ancestor[x]] != fst::kNoStateId) {
        path.push_back(x);
        x = ancestor[x];
      }
      while (!path.empty()) {
        const StateId y = path.back();
        path.pop_back();
        const StateId a = ancestor[y];
        if (semi[label[a]] < semi[label[y]]) label[y] = label[a];
        ancestor[y] = ancestor[a];
      }
      return label[v];
    };
    for (std::size_t i = by_preorder_.size(); i-- > 1;) {
      const StateId w = by_preorder_[i];
      preds.for_each(w, [&](StateId v) {
        if (preorder_[v] < 0) return;  // not reachable
        const StateId u = eval(v);
        if (semi[u] < semi[w]) semi[w] = semi[u];
      });
      bucket[by_preorder_[semi[w]]].push_back(w);
      const StateId p = parent_[w];
      ancestor[w] = p;
      for (StateId v : bucket[p]) {
        const StateId u = eval(v);
        idom_[v] = semi[u] < semi[v] ? u : p;
      }
      std::vector<StateId>().swap(bucket[p]);
    }
    for (std::size_t i = 1; i < by_preorder_.size(); ++i) {
      const StateId w = by_preorder_[i];
      if (idom_[w] != by_preorder_[semi[w]]) idom_[w] = idom_[idom_[w]];
    }
    idom_[start] = start;
  }

  // Entry and leaving numbers of a walk of the tree.
  void number_tree(StateId root, const std::vector<StateId>& reachable_states) {
    const std::size_t n = postorder_.size();
    std::vector<std::size_t> first_child(n + 1, 0);
    for (StateId s : reachable_states)
      if (s != root) ++first_child[idom_[s] + 1];
    for (std::size_t i = 1; i <= n; ++i) first_child[i] += first_child[i - 1];
    std::vector<StateId> children(first_child[n]);
    std::vector<std::size_t> fill(first_child.begin(), first_child.end() - 1);
    for (StateId s : reachable_states)
      if (s != root) children[fill[idom_[s]]++] = s;

    enter_.assign(n, 0);
    leave_.assign(n, 0);
    int clock = 0;
    std::vector<std::pair<StateId, std::size_t>> stack{{root, first_child[root]}};
    enter_[root] = clock++;
    while (!stack.empty()) {
      auto& top = stack.back();
      if (top.second < first_child[top.first + 1]) {
        const StateId child = children[top.second++];
        enter_[child] = clock++;
        stack.push_back({child, first_child[child]});
      } else {
        leave_[top.first] = clock++;
        stack.pop_back();
      }
    }
  }

  std::vector<int> postorder_;
  std::vector<int> preorder_;
  std::vector<StateId> by_preorder_;  // reachable states in preorder
  std::vector<StateId> parent_;       // in the depth-first search's tree
  std::vector<StateId> idom_;
  std::vector<int> enter_;
  std::vector<int> leave_;
};

// The arcs into each state, by source state.  Those of the transducer as
// given are held in one array; a state that gets another list later (the
// entry and exit of a replaced part, the states of a determinised part) has it
// kept apart.
class predecessor_lists {
 public:
  explicit predecessor_lists(const StdVectorFst& f) : given_(f.NumStates()) {
    first_.assign(given_ + 1, 0);
    for (StateId s = 0; s < given_; ++s)
      for (fst::ArcIterator<StdVectorFst> a(f, s); !a.Done(); a.Next())
        ++first_[a.Value().nextstate + 1];
    for (StateId s = 0; s < given_; ++s) first_[s + 1] += first_[s];
    sources_.resize(first_[given_]);
    std::vector<uint32_t> fill(first_.begin(), first_.end() - 1);
    for (StateId s = 0; s < given_; ++s)
      for (fst::ArcIterator<StdVectorFst> a(f, s); !a.Done(); a.Next())
        sources_[fill[a.Value().nextstate]++] = s;
    slot_.assign(given_, -1);
  }

  template <class F>
  void for_each(StateId s, F f) const {
    if (has_list(s)) {
      for (StateId p : lists_[slot_[s]]) f(p);
    } else if (s < given_) {
      for (uint32_t i = first_[s]; i < first_[s + 1]; ++i) f(sources_[i]);
    }
  }

  // The number of arcs into s (those from states left behind included).
  std::size_t count(StateId s) const {
    if (has_list(s)) return lists_[slot_[s]].size();
    return s < given_ ? first_[s + 1] - first_[s] : 0;
  }

  std::vector<StateId> get(StateId s) const {
    std::vector<StateId> list;
    for_each(s, [&](StateId p) { list.push_back(p); });
    return list;
  }

  // Frees the list of a state that no arc enters any more.
  void forget(StateId s) {
    if (has_list(s)) std::vector<StateId>().swap(lists_[slot_[s]]);
  }

  // Replaces the list of s (a state of the transducer as given or added
  // since).
  void set(StateId s, std::vector<StateId> list) {
    if (static_cast<std::size_t>(s) >= slot_.size()) slot_.resize(s + 1, -1);
    if (slot_[s] < 0) {
      slot_[s] = static_cast<int32_t>(lists_.size());
      lists_.emplace_back();
    }
    lists_[slot_[s]] = std::move(list);
  }

 private:
  bool has_list(StateId s) const {
    return static_cast<std::size_t>(s) < slot_.size() && slot_[s] >= 0;
  }

  StateId given_;
  std::vector<uint32_t> first_;
  std::vector<StateId> sources_;
  std::vector<int32_t> slot_;
  std::vector<std::vector<StateId>> lists_;
};

struct candidate {
  std::size_t size;  // states of the part as first measured
  StateId entry;
  StateId exit;
};

class part_optimizer {
 public:
  part_optimizer(StdVectorFst* f, std::size_t min_part_arcs, bool every_part)
      : f_(f),
        min_part_arcs_(min_part_arcs),
        every_part_(every_part),
        preds_(*f) {}

  std::size_t run() {
    if (f_->Start() == fst::kNoStateId) return 0;
    const StateId n = f_->NumStates();
    std::vector<candidate> candidates;
    {
      const dominator_tree tree(*f_, preds_);
      live_.assign(n, 0);
      for (StateId s = 0; s < n; ++s) live_[s] = tree.reachable(s);
      mark_.assign(n, 0);
      candidates = find_candidates(tree);
    }
    std::size_t replaced = 0;
    for (const candidate& c : candidates)
      if (replace(c.entry, c.exit)) ++replaced;
    return replaced;
  }

 private:
  std::vector<candidate> find_candidates(const dominator_tree& tree) {
    std::vector<std::pair<StateId, StateId>> proposed;
    const StateId n = f_->NumStates();
    for (StateId t = 0; t < n; ++t) {
      if (!live_[t]) continue;
      if (preds_.count(t) >= kJoinArcs && tree.idom(t) != t)
        proposed.emplace_back(tree.idom(t), t);
      for (fst::ArcIterator<StdVectorFst> a(*f_, t); !a.Done(); a.Next()) {
        const StdArc& arc = a.Value();
        if (is_epsilon(arc) && arc.nextstate != t && tree.dominates(arc.nextstate, t))
          proposed.emplace_back(arc.nextstate, t);
      }
    }
    std::sort(proposed.begin(), proposed.end());
    proposed.erase(std::unique(proposed.begin(), proposed.end()), proposed.end());
    std::vector<candidate> found;
    for (const auto& [s, t] : proposed) {
      if (!worth_replacing(s, t) || !collect_part(s, t)) continue;
      found.push_back({part_.size(), s, t});
    }
    std::sort(found.begin(), found.end(), [](const candidate& a, const candidate& b) {
      return std::tie(a.size, a.entry, a.exit) < std::tie(b.size, b.entry, b.exit);
    });
    return found;
  }

  bool in_part(StateId s) const { return mark_[s] == stamp_; }

  // A part costs epsilon removal and determinisation more than its size
  // when epsilons join it to something wide: when the epsilon closure of its
  // exit holds many arcs (epsilon removal copies them into every state of
  // the part that reaches the exit by epsilons), or when a state that many
  // arcs enter reaches its entry by epsilons (the entry's closure is then
  // copied into, and its alternatives hashed with, every one of those).
  bool worth_replacing(StateId s, StateId t) {
    return every_part_ || closure_fans_out(t) || entered_after_join(s);
  }

  // True when the states reached from t by epsilon arcs have at least
  // kClosureArcs other arcs, or are more than kClosureStates.
  bool closure_fans_out(StateId t) {
    ++stamp_;
    part_.clear();
    part_.push_back(t);
    mark_[t] = stamp_;
    std::size_t arcs = 0;
    for (std::size_t i = 0; i < part_.size(); ++i) {
      if (i >= kClosureStates) return true;
      for (fst::ArcIterator<StdVectorFst> a(*f_, part_[i]); !a.Done(); a.Next()) {
        const StdArc& arc = a.Value();
        if (!is_epsilon(arc)) {
          if (++arcs >= kClosureArcs) return true;
        } else if (!in_part(arc.nextstate)) {
          mark_[arc.nextstate] = stamp_;
          part_.push_back(arc.nextstate);
        }
      }
    }
    return false;
  }

  // True when a state that at least kJoinArcs arcs enter reaches s by
  // epsilon arcs (s itself included), or when more than kClosureStates
  // states do.
  bool entered_after_join(StateId s) {
    ++stamp_;
    part_.clear();
    part_.push_back(s);
    mark_[s] = stamp_;
    for (std::size_t i = 0; i < part_.size(); ++i) {
      if (i >= kClosureStates) return true;
      const StateId v = part_[i];
      if (preds_.count(v) >= kJoinArcs) return true;
      preds_.for_each(v, [&](StateId p) {
        if (!live_[p] || in_part(p)) return;
        for (fst::ArcIterator<StdVectorFst> a(*f_, p); !a.Done(); a.Next()) {
          if (a.Value().nextstate == v && is_epsilon(a.Value())) {
            mark_[p] = stamp_;
            part_.push_back(p);
            break;
          }
        }
      });
    }
    return false;
  }

  // Fills part_ with the part of (s, t) and marks its states; false when
  // (s, t) is not a part of at least min_part_arcs_ arcs.
  bool collect_part(StateId s, StateId t) {
    ++stamp_;
    part_.clear();
    part_.push_back(t);
    mark_[t] = stamp_;
    bool entry_found = false;
    for (std::size_t i = 0; i < part_.size(); ++i) {
      const StateId v = part_[i];
      if (v == s) {
        entry_found = true;
        continue;
      }
      preds_.for_each(v, [&](StateId p) {
        if (!live_[p] || in_part(p)) return;
        mark_[p] = stamp_;
        part_.push_back(p);
      });
    }
    if (!entry_found) return false;
    const StateId start = f_->Start();
    // A path that comes back to a final s from inside the part may end
    // there; the part's relation (s to t) has no room for that.
    const bool entry_is_final = f_->Final(s) != Weight::Zero();
    std::size_t arcs = 0;
    for (StateId v : part_) {
      if (v != s && v != t && (v == start || f_->Final(v) != Weight::Zero()))
        return false;
      for (fst::ArcIterator<StdVectorFst> a(*f_, v); !a.Done(); a.Next()) {
        const StateId next = a.Value().nextstate;
        if (v == t) {
          if (in_part(next) && next != s) return false;
        } else {
          if (!in_part(next) || (next == s && entry_is_final)) return false;
          ++arcs;
        }
      }
    }
    return arcs >= min_part_arcs_;
  }

  // Replaces the part of (s, t) by its determinised form; false when (s, t)
  // is no longer a part worth it.
  bool replace(StateId s, StateId t) {
    if (!live_[s] || !live_[t] || !worth_replacing(s, t) || !collect_part(s, t))
      return false;

    StdVectorFst part;
    local_.resize(f_->NumStates());
    for (StateId v : part_) local_[v] = part.AddState();
    part.SetStart(local_[s]);
    part.SetFinal(local_[t], Weight::One());
    for (StateId v : part_) {
      if (v == t) continue;
      part.ReserveArcs(local_[v], f_->NumArcs(v));
      for (fst::ArcIterator<StdVectorFst> a(*f_, v); !a.Done(); a.Next()) {
        StdArc arc = a.Value();
        arc.nextstate = local_[arc.nextstate];
        part.AddArc(local_[v], arc);
      }
    }
    determinize_part(&part);

    // The part's states lose their arcs; s and t lose the arcs from them.
    std::vector<StateId> free_ids;
    for (StateId v : part_) {
      if (v == t) continue;
      f_->DeleteArcs(v);
      if (v == s) continue;
      live_[v] = 0;
      preds_.forget(v);
      free_ids.push_back(v);
    }
    std::vector<StateId> into_s = without_part_states(preds_.get(s), t);
    std::vector<StateId> into_t = without_part_states(preds_.get(t), t);

    // The determinised part, in the states the old one leaves free and new
    // ones beyond them.  A final state without arcs is t itself: the arcs
    // into it go to t, weighed by its final weight.  Other final states lead
    // to t by an epsilon arc of their final weight.
    const StateId added = part.NumStates();
    auto is_end = [&part](StateId q) {
      return part.NumArcs(q) == 0 && part.Final(q) != Weight::Zero();
    };
    std::vector<StateId> id(added, fst::kNoStateId);
    for (StateId q = 0; q < added; ++q) {
      if (is_end(q)) {
        id[q] = t;
      } else if (!free_ids.empty()) {
        id[q] = free_ids.back();
        free_ids.pop_back();
      } else {
        id[q] = f_->AddState();
      }
    }
    live_.resize(f_->NumStates(), 0);
    mark_.resize(f_->NumStates(), 0);
    std::vector<std::vector<StateId>> into(added);
    for (StateId q = 0; q < added; ++q) {
      if (is_end(q)) continue;
      const StateId from = id[q];
      live_[from] = 1;
      f_->ReserveArcs(from, part.NumArcs(q) + 1);
      for (fst::ArcIterator<StdVectorFst> a(part, q); !a.Done(); a.Next()) {
        StdArc arc = a.Value();
        if (is_end(arc.nextstate)) {
          arc.weight = fst::Times(arc.weight, part.Final(arc.nextstate));
          into_t.push_back(from);
        } else {
          into[arc.nextstate].push_back(from);
        }
        arc.nextstate = id[arc.nextstate];
        f_->AddArc(from, arc);
      }
      const Weight final_weight = part.Final(q);
      if (final_weight != Weight::Zero()) {
        f_->AddArc(from, StdArc(0, 0, final_weight, t));
        into_t.push_back(from);
      }
    }
    const StateId entry = part.Start();
    if (entry != fst::kNoStateId) {
      const Weight w = is_end(entry) ? part.Final(entry) : Weight::One();
      f_->AddArc(s, StdArc(0, 0, w, id[entry]));
      (is_end(entry) ? into_t : into[entry]).push_back(s);
    }
    for (StateId q = 0; q < added; ++q)
      if (!is_end(q)) preds_.set(id[q], std::move(into[q]));
    preds_.set(s, std::move(into_s));
    preds_.set(t, std::move(into_t));
    return true;
  }

  // `list` without the states of the part just replaced other than its
  // exit, whose arcs stay.
  std::vector<StateId> without_part_states(std::vector<StateId> list, StateId exit) const {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](StateId p) { return in_part(p) && p != exit; }),
               list.end());
    return list;
  }

  // Epsilon removal, then determinisation of the arcs as they are: each
  // (input, output, weight) triple is one symbol, so paths that begin alike
  // share their beginning and no weight or output moves along a path.  A
  // weighted determinisation would push weights and outputs forward inside
  // the part, which can make the whole grammar lose the twins property
  // (loops on the same input at different costs) that its own
  // determinisation needs to come to an end.
  void determinize_part(StdVectorFst* part) const {
    fst::RmEpsilon(part, /*connect=*/true, Weight::Zero(), fst::kNoStateId,
                   fst_operations::delta);
    foundation_internal::throw_on_fst_error(
        part, "Exception after trying to do RmEpsilon in optimize");
    fst::EncodeMapper<StdArc> encoder(fst::kEncodeLabels | fst::kEncodeWeights,
                                      fst::ENCODE);
    fst::Encode(part, &encoder);
    foundation_internal::determinize_within_budget(*part, part);
    fst::Decode(part, encoder);
    foundation_internal::throw_on_fst_error(
        part, "Exception after trying to do Determinize in optimize");
  }

  StdVectorFst* f_;
  const std::size_t min_part_arcs_;
  const bool every_part_;
  predecessor_lists preds_;
  // Reachable from the start and not left behind by a replacement.
  std::vector<char> live_;
  std::vector<uint32_t> mark_;
  uint32_t stamp_ = 0;
  std::vector<StateId> part_;
  std::vector<StateId> local_;
};

}  // namespace

namespace foundation_internal {

std::size_t optimize_large_parts(fst::StdVectorFst* fst, std::size_t min_part_arcs,
                                 bool every_part) {
  return part_optimizer(fst, min_part_arcs, every_part).run();
}

}  // namespace foundation_internal

}  // namespace wexanlu
