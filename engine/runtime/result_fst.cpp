// Recording a search and making its entry.
//
// A search explores many more arcs than end up on the best path, and
// copying a path per position would cost time and memory at every step.
// Instead each explored arc becomes one step that points back to the step
// before it, so a position needs to carry only the state where its path
// ends: sharing prefixes is free, and the chains form a tree rooted at the
// final state.  Only the winning chain is read, once, from its end back to
// the root, filling the lists from the back; the position's arc count says
// how long the chain must be, and the walk checks every index and gives up
// after that many steps, so a broken count or a broken chain is an error
// rather than a write out of bounds.  The cost is 12 bytes per explored
// arc, in blocks allocated as the search goes and released once the entry
// is made; the parser looks each distinct symbol up once per parse.
#include "result_fst.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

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

// One step of a chain as a walk reads it: its labels and the state it
// follows.
struct back_step_t {
  int64_t ilabel = 0;
  int64_t olabel = 0;
  int64_t from = 0;
};

// Calls step(i, ilabel, olabel) for the n steps that lead back from
// `state` to the final state, last step first (i from n - 1 down).
// back(state, taken) fills `taken` with the step of `state` and returns
// true, returns false at the final state, and throws at any other state.
// The walk stops after at most n steps, so a cycle cannot hold it; a chain
// longer than n is an error.
template <typename Back, typename Step>
void walk_path(int state, size_t n, Back&& back, Step&& step) {
  size_t remaining = n;
  back_step_t taken;
  while (back(state, taken)) {
    if (remaining == 0) throw fst_exception(kReadBackStep);
    --remaining;
    step(remaining, taken.ilabel, taken.olabel);
    state = static_cast<int>(taken.from);
  }
}

}  // namespace

bool result_fst::cmp::operator()(const generic_node_t& a,
                                 const generic_node_t& b) const {
  return truncate_weight_to_int32(nodes->at(a).total_weight()) <
         truncate_weight_to_int32(nodes->at(b).total_weight());
}

result_fst::result_fst()
    : isyms_(std::make_shared<fst::SymbolTable>()),
      osyms_(std::make_shared<fst::SymbolTable>()) {
  isyms_->AddSymbol("ε", 0);
  osyms_->AddSymbol("ε", 0);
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
  if (from < final_state_ || from >= num_states() || ilabel < 0 ||
      static_cast<size_t>(ilabel) >= isyms_->NumSymbols() || olabel < 0 ||
      static_cast<size_t>(olabel) >= osyms_->NumSymbols() ||
      num_states() == std::numeric_limits<int32_t>::max())
    throw fst_exception(kStep);
  int32_t place = num_steps_;
  if (place >= kFirstBlockSteps)
    place = (place - kFirstBlockSteps) & (kStepsPerBlock - 1);
  if (place == 0) {
    std::unique_ptr<step_t[]> block(
        new step_t[step_blocks_.empty() ? kFirstBlockSteps : kStepsPerBlock]);
    step_blocks_.push_back(std::move(block));
  }
  step_blocks_.back()[place] = step_t{from, ilabel, olabel};
  const int state = num_states();
  ++num_steps_;
  return state;
}

const result_fst::step_t& result_fst::step_of_state(int32_t state) const {
  const int32_t k = state - first_step_state_;
  if (k < kFirstBlockSteps) return step_blocks_[0][k];
  const int32_t rest = k - kFirstBlockSteps;
  return step_blocks_[1 + static_cast<size_t>(rest >> kStepBlockBits)]
                     [rest & (kStepsPerBlock - 1)];
}

void result_fst::release_steps() {
  std::vector<std::unique_ptr<step_t[]>>().swap(step_blocks_);
  num_steps_ = 0;
}

void result_fst::process_result(
    const std::shared_ptr<parsing_node_map_t>& nodes) {
  if (nodes)
    process_result(*nodes);
  else
    process_result(parsing_node_map_t());
}

void result_fst::process_result(const parsing_node_map_t& nodes) {
  // Nothing reads the steps after this call, whatever its outcome.
  struct releaser {
    result_fst& owner;
    ~releaser() { owner.release_steps(); }
  } release_at_end{*this};

  std::vector<generic_node_t> finals;
  for (const auto& entry : nodes)
    if (entry.second.is_final) finals.push_back(entry.first);
  // Stable: among equal truncated weights the first in node order wins,
  // whatever the number of final positions.  The ranking only reads the
  // map during this call, so it need not own it.
  std::stable_sort(finals.begin(), finals.end(),
                   cmp(std::shared_ptr<const parsing_node_map_t>(
                       std::shared_ptr<const parsing_node_map_t>(), &nodes)));

  if (finals.empty()) return;
  const parsing_node_info_t& best = nodes.at(finals.front());
  // Each step is one state, so a chain has fewer steps than there are
  // states; a larger count is never a real path and must not size the
  // lists.
  if (best.num_arcs < 0 || best.num_arcs >= num_states())
    throw fst_exception(kReadBackStep);
  const size_t n = static_cast<size_t>(best.num_arcs);
  // The path is read as views of the output texts, each distinct text
  // copied out of the table once: a path may repeat a long JavaScript
  // block once per word.
  std::unordered_map<int64_t, std::string> texts;
  std::vector<std::string_view> outs(n);
  std::vector<std::string> ins(n);
  walk_path(
      best.result_state, n,
      [&](int state, back_step_t& taken) {
        if (state == final_state_) return false;
        if (state < first_step_state_ || state >= num_states())
          throw fst_exception(kReadBackStep);
        const step_t& step = step_of_state(state);
        taken.ilabel = step.ilabel;
        taken.olabel = step.olabel;
        taken.from = step.from;
        return true;
      },
      [&](size_t index, int64_t ilabel, int64_t olabel) {
        auto found = texts.try_emplace(olabel);
        if (found.second) found.first->second = osyms_->Find(olabel);
        outs[index] = found.first->second;
        ins[index] = isyms_->Find(ilabel);
      });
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

void result_fst::get_symbols_from_result_fst(
    const std::shared_ptr<fst::StdVectorFst>& fst, int state,
    std::vector<std::string>& outs, std::vector<std::string>& ins) {
  if (ins.size() != outs.size()) throw fst_exception(kReadBackStep);
  if (outs.empty()) return;
  if (!fst || !fst->InputSymbols() || !fst->OutputSymbols())
    throw fst_exception(kReadBackStep);
  const fst::SymbolTable& itable = *fst->InputSymbols();
  const fst::SymbolTable& otable = *fst->OutputSymbols();
  if (fst->Properties(fst::kError, false) != 0)
    throw fst_exception(kReadBackStep);
  walk_path(
      state, outs.size(),
      [&](int at, back_step_t& taken) {
        if (at < 0 || at >= fst->NumStates())
          throw fst_exception(kReadBackStep);
        if (fst->Final(at) != fst::TropicalWeight::Zero()) return false;
        if (fst->NumArcs(at) == 0) throw fst_exception(kReadBackStep);
        const fst::StdArc arc =
            fst::ArcIterator<fst::StdVectorFst>(*fst, at).Value();
        taken.ilabel = arc.ilabel;
        taken.olabel = arc.olabel;
        taken.from = arc.nextstate;
        return true;
      },
      [&](size_t index, int64_t ilabel, int64_t olabel) {
        outs[index] = otable.Find(olabel);
        ins[index] = itable.Find(ilabel);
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
