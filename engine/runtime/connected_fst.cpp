// Members of a transducer group and the factory-rule links between them.
//
// Matching.  Arcs are sorted by input label, so the arcs of a state that
// read one symbol form one run, found by two binary searches; sigma arcs
// (label 1) form another.  Return arcs sit outside the transducer, in
// final_arcs, and are offered as epsilon moves at final states.  They are
// kept with weight 0 and handed out with the final weight of the state they
// leave from added, so that a path through a factory rule weighs what it
// weighs with the rule's transducer put in place of the reference: the
// rule's final weight is paid where the rule is left.
//
// Linking.  Crossing a reference arc from (member m, state s, label L) the
// first time appends one member j for the referenced transducer, adds to j
// a return arc to the reference's target in m, and records the link under
// (s, L) in m.  Every later crossing finds the link and only adds its
// target as a return arc (a no-op when present).  So a search sees, from
// the reference's source, an epsilon arc into j's start, and from every
// final state of j an epsilon arc back to each target reached so far from
// that (s, L): exactly the paths of the grammar with the factory rule put
// in place of the reference.  Each link costs two map lookups after the
// first crossing; the transducer is shared with the store, never copied.
//
// A factory rule that reaches itself makes a new member at every level of
// the recursion (each crossing is from a new member), so an epsilon walk
// into it would grow the group without end; the group is capped at
// MAX_FSTS_IN_FST_GROUP members.  References are data from a transducer
// file, so only "factory:" and "handle:" URIs are followed: those name
// entries of the store or plain files in the factory folder, never an
// arbitrary path.
//
// Random steps.  The candidates at s are its arcs of finite weight, then
// stopping (member 0 at a final state, with its final weight) or the return
// arcs (any other member at a final state, with their weights as handed out
// above); each weighs exp(-w).  The draw is in [0, total), and
// the running sum over the same candidates in the same order reaches total
// exactly, so some candidate is always chosen when total > 0.  When there
// is none (a dead end) the step raises an error instead of leaving the
// walk where it stands.
#include "connected_fst.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include <fst/vector-fst.h>

#include "arc_search.h"
#include "element.h"
#include "fst_cache.h"
#include "fst_cmp.h"
#include "generic_symbol.h"
#include "string_utils.h"
#include "symbol_codes.h"
#include "vocab.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

const int SPACE_SYMBOL_CODE = ' ' + BYTE_SYMBOL_CODE_START;

bool is_infinite(float w) { return w == fst::TropicalWeight::Zero().Value(); }

double candidate_weight(float w) { return std::exp(static_cast<double>(-w)); }

generic_arc_t epsilon_arc(const generic_node_t& next, float weight) {
  generic_arc_t arc;
  arc.next = next;
  arc.ilabel = EPSILON_SYMBOL_CODE;
  arc.olabel = EPSILON_SYMBOL_CODE;
  arc.weight = weight;
  arc.nextstate = 0;
  return arc;
}

}  // namespace

connected_fst::connected_fst(int index, const std::string& uri_)
    : uri(uri_), fst(fst_cache::get_fst_cache().get_fst(uri_)) {
  start.fst_index = index;
  set_start();
}

connected_fst::connected_fst(int index, const std::string& uri_,
                             const std::string& text,
                             const cmp_params_t& params,
                             const std::string& path)
    : uri(uri_),
      fst(fst_cache::get_fst_cache().compile_fst_from_text(params, text, uri_,
                                                           path)) {
  start.fst_index = index;
  set_start();
}

connected_fst::connected_fst(int index, const std::string& uri_,
                             std::istream& in)
    : uri(uri_), fst(fst_cache::get_fst_cache().load_fst_from_stream(in, uri_)) {
  start.fst_index = index;
  set_start();
}

connected_fst::connected_fst(int index, const cmp_params_t& params,
                             const std::vector<std::string>& uris,
                             const std::string& name)
    : uri(name),
      fst(fst_cache::get_fst_cache().union_fst(params, uris, name)) {
  start.fst_index = index;
  set_start();
}

void connected_fst::set_start() { start.state = fst->Start(); }

// A transducer without states has start -1; such positions have no arcs
// and are not final, so even an empty transducer from a file is safe to
// search.
bool connected_fst::is_state(int s) const {
  return s >= 0 && s < fst->NumStates();
}

bool connected_fst::is_final_here(int s) const {
  return is_state(s) && fst->Final(s) != fst::TropicalWeight::Zero();
}

int connected_fst::num_arcs(int s) const {
  return is_state(s) ? static_cast<int>(fst->NumArcs(s)) : 0;
}

float connected_fst::final_weight(int s) const {
  return is_state(s) ? fst->Final(s).Value()
                     : fst::TropicalWeight::Zero().Value();
}

generic_arc_t connected_fst::return_arc(int s, size_t i) const {
  generic_arc_t back = final_arcs[i];
  back.weight =
      fst::Times(fst::TropicalWeight(back.weight), fst->Final(s)).Value();
  return back;
}

bool connected_fst::is_final(int s) const {
  return start.fst_index == 0 && is_final_here(s);
}

bool connected_fst::only_epsilon_transitions(int s) const {
  if (is_final(s)) return false;
  const int narcs = num_arcs(s);
  if (narcs == 0) return true;
  fst::ArcIterator<fst::StdVectorFst> aiter(*fst, s);
  const int first = aiter.Value().ilabel;
  aiter.Seek(narcs - 1);
  return first == EPSILON_SYMBOL_CODE &&
         aiter.Value().ilabel == EPSILON_SYMBOL_CODE;
}

generic_arc_t connected_fst::own_arc(const fst::StdArc& arc) const {
  generic_arc_t out;
  out.next = generic_node_t(start.fst_index, arc.nextstate);
  out.ilabel = arc.ilabel;
  out.olabel = arc.olabel;
  out.weight = arc.weight.Value();
  out.nextstate = arc.nextstate;
  return out;
}

generic_arc_t connected_fst::report_arc(const fst::StdArc& arc, int s,
                                        match_data_t& data) {
  int olabel = arc.olabel;
  if (arc.ilabel == EPSILON_SYMBOL_CODE &&
      generic_symbol_t::is_factory_ruleref_osymbol(olabel))
    return get_arc_to_fst(arc, s, data);
  return own_arc(arc);
}

void connected_fst::match_arc(int symbol, const generic_node_t& node,
                              match_data_t& data) {
  const int s = node.state;
  match_final_arcs(symbol, s, *data.out);
  const int narcs = num_arcs(s);
  if (narcs == 0) return;
  fst::ArcIterator<fst::StdVectorFst> aiter(*fst, s);
  match_symbol(symbol, aiter, s, narcs, data);
  match_non_blank_char(symbol, aiter, s, narcs, data);
}

void connected_fst::match_symbol(int symbol,
                                 fst::ArcIterator<fst::StdVectorFst>& aiter,
                                 int s, int narcs, match_data_t& data) {
  const int begin = arc_search::binary_search_begin(symbol, aiter, 0, narcs, narcs);
  if (begin == -1) return;
  const int end = arc_search::binary_search_end(symbol, aiter, begin, narcs, narcs);
  for (int i = begin; i < end; ++i) {
    const fst::StdArc arc = arc_search::get_arc_at_position(aiter, i, narcs);
    data.out->push_back(report_arc(arc, s, data));
  }
}

void connected_fst::match_non_blank_char(
    int symbol, fst::ArcIterator<fst::StdVectorFst>& aiter, int s, int narcs,
    match_data_t& data) {
  (void)s;
  if (symbol == EPSILON_SYMBOL_CODE || symbol == SPACE_SYMBOL_CODE) return;
  const int begin =
      arc_search::binary_search_begin(SIGMA_SYMBOL_CODE, aiter, 0, narcs, narcs);
  if (begin == -1) return;
  const int end =
      arc_search::binary_search_end(SIGMA_SYMBOL_CODE, aiter, begin, narcs, narcs);
  for (int i = begin; i < end; ++i) {
    fst::StdArc arc = arc_search::get_arc_at_position(aiter, i, narcs);
    arc.ilabel = symbol;
    arc.olabel = symbol;
    data.out->push_back(own_arc(arc));
  }
}

void connected_fst::find_isymbol(int key, std::string& out) const {
  if (generic_symbol_t::is_special_isymbol(key, out)) return;
  const fst::SymbolTable* table = fst->InputSymbols();
  out = table ? table->Find(key) : std::string();
}

void connected_fst::find_osymbol(int key, std::string& out) const {
  if (generic_symbol_t::is_special_osymbol(key, out)) return;
  const fst::SymbolTable* table = fst->OutputSymbols();
  out = table ? table->Find(key) : std::string();
}

int connected_fst::find_isymbol(const std::string& text) const {
  const fst::SymbolTable* table = fst->InputSymbols();
  return table ? static_cast<int>(table->Find(text)) : -1;
}

int connected_fst::find_osymbol(const std::string& text) const {
  const fst::SymbolTable* table = fst->OutputSymbols();
  return table ? static_cast<int>(table->Find(text)) : -1;
}

void connected_fst::get_rule_params(rule_params_map& params) const {
  params.clear();
  const fst::SymbolTable* table = fst->InputSymbols();
  if (table) vocab::string_to_rule_params(table->Name(), params);
}

// The writers stamp the transducer they are given for the length of the
// write.  They get a copy that shares the stored one's data until that
// first change, so the transducer that the store and other groups share is
// never changed, not even for a moment.
void connected_fst::save_open_fst(const std::string& path) const {
  fst_cmp::save_open_fst(path, std::make_shared<fst::StdVectorFst>(*fst));
}

void connected_fst::dump_fst_to_stream(std::ostream& out) const {
  fst_cmp::dump_fst_to_stream(std::make_shared<fst::StdVectorFst>(*fst), out);
}

// --- Factory-rule links ----------------------------------------------------

generic_arc_t connected_fst::get_arc_to_fst(const fst::StdArc& arc, int s,
                                            match_data_t& data) {
  auto by_state = dynlinks.find(s);
  if (by_state != dynlinks.end()) {
    auto by_label = by_state->second.find(arc.olabel);
    if (by_label != by_state->second.end()) {
      const generic_arc_t& link = by_label->second;
      (*data.fsts)[link.next.fst_index]->add_final_arc(epsilon_arc(
          generic_node_t(start.fst_index, arc.nextstate), 0.0f));
      return link;
    }
  }
  return create_arc_to_new_fst(arc, s, data);
}

generic_arc_t connected_fst::create_arc_to_new_fst(const fst::StdArc& arc,
                                                   int s, match_data_t& data) {
  const int j = get_fst_index(arc.olabel, data);
  connected_fst& linked = *(*data.fsts)[j];
  linked.add_final_arc(
      epsilon_arc(generic_node_t(start.fst_index, arc.nextstate), 0.0f));
  generic_arc_t link = epsilon_arc(linked.start_node(), arc.weight.Value());
  add_dynlink_arc(s, arc.olabel, link);
  return link;
}

int connected_fst::get_fst_index(int olabel, match_data_t& data) {
  std::string text;
  find_osymbol(olabel, text);
  if (data.name_to_index) {
    auto known = data.name_to_index->find(text);
    if (known != data.name_to_index->end()) return known->second;
  }

  const std::string target = element_t::return_unformatted(text);
  std::string scheme, rest;
  decompose_uri(target, scheme, rest);
  if (scheme != "factory:" && scheme != "handle:")
    throw rule_syntax_error(
        "A factory rule reference must name a factory: or handle: uri, but "
        "found: " +
        target + ", in: " + uri);

  member_list& members = *data.fsts;
  if (members.size() >= static_cast<size_t>(MAX_FSTS_IN_FST_GROUP))
    throw rule_syntax_error(
        "Too many factory rule links in one grammar (more than " +
        std::to_string(MAX_FSTS_IN_FST_GROUP) +
        " transducers); a factory rule probably refers to itself: " + target);

  const int index = static_cast<int>(members.size());
  auto member = std::make_shared<connected_fst>(index, target);
  members.push_back(std::move(member));
  if (data.name_to_index) (*data.name_to_index)[text] = index;
  return index;
}

void connected_fst::add_final_arc(const generic_arc_t& arc) {
  if (final_arc_targets.insert(arc.next).second) final_arcs.push_back(arc);
}

void connected_fst::add_dynlink_arc(int s, int olabel,
                                    const generic_arc_t& link) {
  dynlinks[s].emplace(olabel, link);
}

void connected_fst::add_dynlink_arc(int s, int olabel, generic_arc_t&& link) {
  dynlinks[s].emplace(olabel, std::move(link));
}

bool connected_fst::has_dynlink(int s, int olabel) const {
  auto by_state = dynlinks.find(s);
  return by_state != dynlinks.end() && by_state->second.count(olabel) > 0;
}

void connected_fst::match_final_arcs(int symbol, int s,
                                     std::vector<generic_arc_t>& out) {
  if (symbol != EPSILON_SYMBOL_CODE || !is_final_here(s)) return;
  for (size_t i = 0; i < final_arcs.size(); ++i)
    out.push_back(return_arc(s, i));
}

// --- Walks -----------------------------------------------------------------

void connected_fst::get_total_weight(int s, double& total) const {
  total = 0.0;
  const int narcs = num_arcs(s);
  if (narcs > 0) {
    for (fst::ArcIterator<fst::StdVectorFst> aiter(*fst, s); !aiter.Done();
         aiter.Next()) {
      const float w = aiter.Value().weight.Value();
      if (!is_infinite(w)) total += candidate_weight(w);
    }
  }
  if (!is_final_here(s)) return;
  if (start.fst_index == 0) {
    total += candidate_weight(fst->Final(s).Value());
    return;
  }
  for (size_t i = 0; i < final_arcs.size(); ++i) {
    const float w = return_arc(s, i).weight;
    if (!is_infinite(w)) total += candidate_weight(w);
  }
}

bool connected_fst::get_arc_with_weight_less_than(int s, double draw,
                                                  generic_arc_t& arc) const {
  double sum = 0.0;
  if (num_arcs(s) > 0) {
    for (fst::ArcIterator<fst::StdVectorFst> aiter(*fst, s); !aiter.Done();
         aiter.Next()) {
      const float w = aiter.Value().weight.Value();
      if (is_infinite(w)) continue;
      sum += candidate_weight(w);
      if (sum > draw) {
        arc = own_arc(aiter.Value());
        return false;
      }
    }
  }
  if (is_final_here(s)) {
    if (start.fst_index == 0) return true;
    for (size_t i = 0; i < final_arcs.size(); ++i) {
      const generic_arc_t back = return_arc(s, i);
      if (is_infinite(back.weight)) continue;
      sum += candidate_weight(back.weight);
      if (sum > draw) {
        arc = back;
        return false;
      }
    }
  }
  throw arc_index_out_of_range(
      "Random walk found no arc to follow at state " + std::to_string(s) +
      " of: " + uri);
}

bool connected_fst::get_random_arc(int s, generic_arc_t& arc,
                                   match_data_t& data) {
  double total = 0.0;
  get_total_weight(s, total);
  const double draw =
      static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0) *
      total;
  if (get_arc_with_weight_less_than(s, draw, arc)) return true;
  if (arc.ilabel == EPSILON_SYMBOL_CODE &&
      generic_symbol_t::is_factory_ruleref_osymbol(arc.olabel)) {
    fst::StdArc reference(arc.ilabel, arc.olabel, arc.weight, arc.nextstate);
    arc = get_arc_to_fst(reference, s, data);
  }
  return false;
}

bool connected_fst::get_arc_at_node_and_position(int s, int pos,
                                                 generic_arc_t& arc,
                                                 match_data_t& data) {
  const int narcs = num_arcs(s);
  const int nback = is_final_here(s) ? static_cast<int>(final_arcs.size()) : 0;
  if (pos < 0 || pos >= narcs + nback) return true;
  if (pos < narcs) {
    fst::ArcIterator<fst::StdVectorFst> aiter(*fst, s);
    aiter.Seek(pos);
    arc = report_arc(aiter.Value(), s, data);
  } else {
    arc = return_arc(s, static_cast<size_t>(pos - narcs));
  }
  return false;
}

}  // namespace wexanlu
