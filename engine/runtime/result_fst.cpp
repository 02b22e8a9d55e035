// Recording a search and making its entry.
//
// A search explores many more arcs than end up on the best path, and
// copying a path per position would cost time and memory at every step.
// Instead each explored arc becomes one new state with a single arc back
// to the state of the step before it, so a position needs to carry only
// the state where its path ends: sharing prefixes is free, and the chains
// form a tree rooted at the final state.  Only the winning chain is read,
// once, from its end back to the root, filling the lists from the back;
// the position's arc count says how long the chain must be, and the walk
// checks every index and gives up after that many steps, so a broken count
// or a broken chain is an error rather than a write out of bounds.  The
// cost is one state and one arc per explored arc, kept until the result is
// dropped; the parser looks each distinct symbol up once per parse.
#include "result_fst.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "interpreter.h"
#include "v8_interpreter.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

const char* const kReadBackStep =
    "fst exception while in get_symbols_from_result_fst";

// Key of `text`, added under the next free key on first use, so keys are
// dense in order of first use and a text always keeps its key.
int64_t key_of(fst::SymbolTable& table, const std::string& text) {
  int64_t key = table.Find(text);
  if (key == fst::kNoSymbol) {
    key = table.NumSymbols();
    table.AddSymbol(text, key);
  }
  return key;
}

// Calls step(i, arc) for the arcs of the n steps that lead back from
// `state` to the final state, last step first (i from n - 1 down).  Every
// state is checked before it is read, and the walk stops after at most n
// steps, so a cycle cannot hold it; a chain longer than n is an error.
template <typename Step>
void walk_path(const fst::StdVectorFst& fst, int state, size_t n,
               Step&& step) {
  size_t remaining = n;
  for (;;) {
    if (state < 0 || state >= fst.NumStates())
      throw fst_exception(kReadBackStep);
    if (fst.Final(state) != fst::TropicalWeight::Zero()) break;
    if (remaining == 0 || fst.NumArcs(state) == 0)
      throw fst_exception(kReadBackStep);
    const fst::StdArc arc =
        fst::ArcIterator<fst::StdVectorFst>(fst, state).Value();
    --remaining;
    step(remaining, arc);
    state = arc.nextstate;
  }
  if (fst.Properties(fst::kError, false) != 0)
    throw fst_exception(kReadBackStep);
}

}  // namespace

bool result_fst::cmp::operator()(const generic_node_t& a,
                                 const generic_node_t& b) const {
  return truncate_weight_to_int32(nodes->at(a).total_weight()) <
         truncate_weight_to_int32(nodes->at(b).total_weight());
}

result_fst::result_fst()
    : fst_(std::make_shared<fst::StdVectorFst>()),
      isyms_(std::make_shared<fst::SymbolTable>()),
      osyms_(std::make_shared<fst::SymbolTable>()) {
  isyms_->AddSymbol("ε", 0);
  osyms_->AddSymbol("ε", 0);
  fst_->SetStart(fst_->AddState());
  final_state_ = fst_->AddState();
  fst_->SetFinal(final_state_, fst::TropicalWeight::One());
  check_fst("exception in fst while building result_fst");
}

void result_fst::check_fst(const char* step) const {
  if (!fst_ || fst_->Properties(fst::kError, false) != 0)
    throw fst_exception(step);
}

int result_fst::add_state_and_arc_to_result_fst(const std::string& isym,
                                                const std::string& osym,
                                                int from) {
  return add_step(input_key(isym), output_key(osym), from);
}

int result_fst::input_key(const std::string& isym) {
  return static_cast<int>(key_of(*isyms_, isym));
}

int result_fst::output_key(const std::string& osym) {
  return static_cast<int>(key_of(*osyms_, osym));
}

int result_fst::add_step(int ilabel, int olabel, int from) {
  static const char* const kStep =
      "fst exception while in add_state_and_arc_to_result_fst";
  // A chain must end at the final state, so a step can only follow the
  // final state or an earlier step; state 0 and unknown states are refused
  // here rather than found broken when the path is read back.  Keys must
  // be ones the tables handed out.
  if (from < final_state_ || from >= fst_->NumStates() || ilabel < 0 ||
      static_cast<size_t>(ilabel) >= isyms_->NumSymbols() || olabel < 0 ||
      static_cast<size_t>(olabel) >= osyms_->NumSymbols())
    throw fst_exception(kStep);
  const int state = fst_->AddState();
  fst_->AddArc(state, fst::StdArc(ilabel, olabel, fst::TropicalWeight::One(),
                                  from));
  check_fst(kStep);
  return state;
}

void result_fst::process_result(
    const std::shared_ptr<parsing_node_map_t>& nodes) {
  if (nodes)
    process_result(*nodes);
  else
    process_result(parsing_node_map_t());
}

void result_fst::process_result(const parsing_node_map_t& nodes) {
  fst_->SetInputSymbols(isyms_.get());
  fst_->SetOutputSymbols(osyms_.get());
  check_fst(
      "exception in fst while in process_result, after trying to set input "
      "and output symbols");

  std::vector<generic_node_t> finals;
  for (const auto& entry : nodes)
    if (entry.second.is_final) finals.push_back(entry.first);
  // Stable: among equal truncated weights the first in node order wins,
  // whatever the number of final positions.  The ranking only reads the
  // map during this call, so it need not own it.
  std::stable_sort(finals.begin(), finals.end(),
                   cmp(std::shared_ptr<const parsing_node_map_t>(
                       std::shared_ptr<const parsing_node_map_t>(), &nodes)));

  if (!finals.empty()) {
    const parsing_node_info_t& best = nodes.at(finals.front());
    // Each step is one state, so a chain has fewer steps than the
    // transducer has states; a larger count is never a real path and must
    // not size the lists.
    if (best.num_arcs < 0 || best.num_arcs >= fst_->NumStates())
      throw fst_exception(kReadBackStep);
    const size_t n = static_cast<size_t>(best.num_arcs);
    // The path is read as views of the output texts, each distinct text
    // copied out of the table once: a path may repeat a long JavaScript
    // block once per word.
    std::unordered_map<int64_t, std::string> texts;
    std::vector<std::string_view> outs(n);
    std::vector<std::string> ins(n);
    walk_path(*fst_, best.result_state, n,
              [&](size_t index, const fst::StdArc& arc) {
                auto found = texts.try_emplace(arc.olabel);
                if (found.second) found.first->second = osyms_->Find(arc.olabel);
                outs[index] = found.first->second;
                ins[index] = isyms_->Find(arc.ilabel);
              });
    check_fst(
        "exception right after get_symbols_from_result_fst while in "
        "process_result");
    std::string nl_parse;
    std::shared_ptr<nl_vars_t> vars;
    if (params_.use_v8)
      v8_interpreter::interpret_path(nl_parse, outs, params_.engine);
    else
      vars = interpreter(std::vector<std::string>(outs.begin(), outs.end()),
                         false)
                 .get_vars();
    std::string input = calculate_input_string(ins);

    // Everything that can fail is done; the entry is appended whole.
    const double score =
        finite_score(static_cast<double>(input.size()) - best.total_weight());
    if (params_.use_v8)
      nl_parses_.push_back(std::move(nl_parse));
    else
      nl_vars_.push_back(std::move(vars));
    inputs_.push_back(std::move(input));
    scores_.push_back(score);
    indexes_.push_back(0);
  }
  check_fst("exception in fst while in process_result");
}

void result_fst::get_symbols_from_result_fst(
    const std::shared_ptr<fst::StdVectorFst>& fst, int state,
    std::vector<std::string>& outs, std::vector<std::string>& ins) {
  if (ins.size() != outs.size()) throw fst_exception(kReadBackStep);
  if (outs.empty()) return;
  if (!fst || !fst->InputSymbols() || !fst->OutputSymbols())
    throw fst_exception(kReadBackStep);
  const fst::SymbolTable& itable = *fst->InputSymbols();
  const fst::SymbolTable& otable = *fst->OutputSymbols();
  walk_path(*fst, state, outs.size(),
            [&](size_t index, const fst::StdArc& arc) {
              outs[index] = otable.Find(arc.olabel);
              ins[index] = itable.Find(arc.ilabel);
            });
}

std::string result_fst::calculate_input_string(
    const std::vector<std::string>& ins) {
  std::string input;
  for (const std::string& symbol : ins)
    if (symbol != "ε") input += symbol;
  return input;
}

}  // namespace wexanlu
