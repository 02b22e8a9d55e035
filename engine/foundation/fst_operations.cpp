// Optimisation of grammar transducers.
//
// Why the temporary input symbols.  A grammar emits its markers (NL
// returns "N:", factory references "G:", "S:" and "E:", and the start "P:"
// and ends "Q:" of captured text) on arcs that read nothing (input
// epsilon).  Epsilon removal and determinisation would otherwise merge or
// move those arcs across paths: two paths that read the same sentence but
// emit different markers make the transducer non-functional, and
// determinisation refuses it; and where the markers differ only after a
// common input (two capture rules that begin with the same word, told apart
// by the word after them), the delayed output leaves states whose epsilon
// arcs emit different ends, which minimisation refuses as non-deterministic.
// Giving each distinct marker text an input symbol of its own for the
// duration of the optimisation turns "same input, different markers" into
// "different inputs", which every step keeps apart; in a compiled grammar
// every input label then stands for one output label, so determinisation
// has no output to hold back.  Afterwards the symbols become epsilon again,
// so the search sees the arcs as before, only on a smaller transducer; the
// transducer files never hold them.
//
// Why determinisation is bounded.  OpenFst's determinisation runs until the
// subset construction closes.  For a transducer that is not functional the
// restricted string semiring reports an error (OpenFst goes on producing
// states after it); for a functional transducer without the twins property
// (two loops over the same input with different weights or outputs) the
// construction never closes: every new subset carries a larger residual
// weight or a longer pending output, and memory runs out; and a
// determinisable input may still have exponentially many subsets ((a|b)*
// a (a|b)^n has 2^(n+1)).  We therefore run OpenFst's lazy determinisation
// ourselves and copy it state by state:
//   - after each state the lazy transducer's error property is read, so a
//     non-functional input stops at the first conflicting subset;
//   - the subsets that the determiniser stores are charged against a budget,
//     and a spent budget stops the construction: once spent, no further
//     subset is stored, the lazy transducer stops growing and the copy ends.
// What is charged is the work beyond one pass over the input.  The first
// stored subset that holds an input state takes it for free; every later
// subset that holds it again is charged one repeat, and the state's arcs
// (from which the subset's arcs are computed and stored) are counted apart.
// Pending output labels count as repeats wherever they stand (a growing
// output delay costs what it costs OpenFst to hash it).  The free part is
// at most the input's own states and arcs, so a large grammar costs its
// size and no more, and the budget, DETERMINIZE_REPEAT_BUDGET repeats and
// DETERMINIZE_ARC_BUDGET arcs whatever the size of the input, is left to
// the part that does not pass over the input once: subsets that hold
// states again, residual weights or outputs that keep changing.  A
// diverging or exponential part is therefore refused after the same work
// whether it stands alone or beside a hundred thousand words.  The subsets
// of a compiled grammar rarely hold a state twice (the words of an
// alternation, the rules of a repetition each enter one subset), so its
// determinisation spends next to nothing; a diverging one spends the
// repeats within some thousands of subsets (a fraction of a second and a
// few megabytes, beside the linear pass over the rest).  The arcs are
// counted apart because a state held again may be wide (the start of an
// alternation of many words, which epsilon removal copies to every state
// before it): a few thousand subsets holding it cost millions of arcs, and
// a grammar does that legitimately where a short part with some choices
// leads into a large alternation.  The price: a determinisable input whose
// deterministic form holds its states again more than the budget allows
// is refused as well, with the same error.
// The subsets are seen through a determinisation state table of our own,
// which OpenFst rebinds to the inner (string-weight) determinisation of a
// transducer, whose states are those of the input; since OpenFst builds that
// inner table itself, the table finds its budget through a thread-local
// pointer set for the duration of the call.  A determinisable input reaches
// the same result as fst::Determinize; only the refusal of inputs beyond the
// budget is ours.
//
// Why minimisation is bounded.  fst::Minimize pushes the output labels of a
// transducer towards its start in the string semiring, which costs about
// the square of the longest stretch of output without a choice; a grammar
// whose pushing would exceed MAX_LABEL_PUSH_COST is refused before it starts
// (label_push_cost.h gives the measure).
//
// Cost: linear in the transducer for the symbol steps; the OpenFst steps
// cost what OpenFst costs, determinisation about one pass over the
// transducer plus at most the budget.
#include "fst_operations.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fst/arcsort.h>
#include <fst/determinize.h>
#include <fst/minimize.h>
#include <fst/push.h>
#include <fst/rmepsilon.h>
#include <fst/symbol-table.h>

#include "fst_large_parts.h"
#include "label_push_cost.h"
#include "symbol_codes.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace foundation_internal {

void sort_arcs_by_input(fst::StdVectorFst* fst) {
  fst::ArcSort(fst, fst::ILabelCompare<fst::StdArc>());
}

void throw_on_fst_error(const fst::StdVectorFst* fst, const char* message) {
  if (fst->Properties(fst::kError, false)) throw fst_exception(message);
}

void require_fst(const fst::StdVectorFst* fst, const char* operation) {
  if (fst == nullptr)
    throw value_error(std::string("No transducer given to ") + operation);
}

void require_input_symbols(const fst::StdVectorFst* fst,
                           const char* operation) {
  require_fst(fst, operation);
  if (fst->InputSymbols() == nullptr)
    throw no_input_symbols_in_fst(
        std::string("The transducer has no input symbol table in ") +
        operation);
}

void require_output_symbols(const fst::StdVectorFst* fst,
                            const char* operation) {
  require_fst(fst, operation);
  if (fst->OutputSymbols() == nullptr)
    throw no_output_symbols_in_fst(
        std::string("The transducer has no output symbol table in ") +
        operation);
}

}  // namespace foundation_internal

namespace {

using fst::StdArc;
using fst::StdVectorFst;
using StateId = StdArc::StateId;

const char kWordPause[] = "<wp>";

// "N:", "S:", "E:", "G:", "P:" or "Q:" followed by anything: the output
// symbols that get a temporary input symbol.
bool has_marker_prefix(const std::string& text) {
  if (text.size() < 2 || text[1] != ':') return false;
  const char c = text[0];
  return c == 'N' || c == 'S' || c == 'E' || c == 'G' || c == 'P' || c == 'Q';
}

// ----- bounded determinisation ---------------------------------------------

struct determinize_budget {
  // Elements that hold a state again, and pending output labels.
  int64_t repeats = 0;
  // Arcs of the states held again.
  int64_t arcs = 0;
  bool spent = false;
  // The transducer being determinised, whose states the subsets hold.
  const StdVectorFst* input = nullptr;
  // Input states already held by a stored subset.
  std::vector<char> seen;

  // Charges an element of a new subset: its pending output, and, when its
  // state was held before, the element and the state's arcs.
  void charge(StateId q, int64_t pending) {
    repeats += pending;
    if (q < 0) return;
    const auto index = static_cast<std::size_t>(q);
    if (index >= seen.size()) seen.resize(index + 1, 0);
    if (!seen[index]) {
      seen[index] = 1;
      return;
    }
    ++repeats;
    if (q < input->NumStates()) arcs += static_cast<int64_t>(input->NumArcs(q));
  }

  void check() {
    if (repeats > DETERMINIZE_REPEAT_BUDGET || arcs > DETERMINIZE_ARC_BUDGET) spent = true;
  }
};

// The budget of the determinisation running on this thread; see the essay.
thread_local determinize_budget* active_budget = nullptr;

class budget_scope {
 public:
  explicit budget_scope(determinize_budget* budget) : previous_(active_budget) {
    active_budget = budget;
  }
  ~budget_scope() { active_budget = previous_; }
  budget_scope(const budget_scope&) = delete;
  budget_scope& operator=(const budget_scope&) = delete;

 private:
  determinize_budget* previous_;
};

// The pending output labels of a subset element (none but in the string
// semiring of a transducer's determinisation).
template <class W>
int64_t pending_output(const W&) {
  return 0;
}

template <class L, class W>
int64_t pending_output(const fst::GallicWeight<L, W, fst::GALLIC_RESTRICT>& w) {
  return static_cast<int64_t>(w.Value1().Size());
}

// OpenFst's default determinisation state table, charging every new subset
// to the active budget.  Once the budget is spent it stores no new subset:
// it hands back state 0 instead, so the lazy transducer stops growing (its
// result is discarded).
template <class Arc, class FilterState>
class budgeted_state_table {
 public:
  using Base = fst::DefaultDeterminizeStateTable<Arc, FilterState>;
  using StateTuple = typename Base::StateTuple;
  using Element = typename Base::Element;
  using Subset = typename Base::Subset;
  using StateIdType = typename Arc::StateId;

  template <class B, class G>
  struct rebind {
    using Other = budgeted_state_table<B, G>;
  };

  budgeted_state_table() : budget_(active_budget) {}
  // Like OpenFst's table, a copy starts empty.
  budgeted_state_table(const budgeted_state_table& other)
      : table_(other.table_), budget_(other.budget_) {}
  budgeted_state_table& operator=(const budgeted_state_table&) = delete;

  // Takes ownership of `tuple`.
  StateIdType FindState(StateTuple* tuple) {
    if (budget_ != nullptr && budget_->spent) {
      delete tuple;
      return 0;
    }
    const StateIdType s = table_.FindState(tuple);
    if (s == num_states_) {
      ++num_states_;
      if (budget_ != nullptr) {
        for (const auto& element : table_.Tuple(s)->subset)
          budget_->charge(element.state_id, pending_output(element.weight));
        budget_->check();
      }
    }
    return s;
  }

  const StateTuple* Tuple(StateIdType s) { return table_.Tuple(s); }

 private:
  Base table_;
  StateIdType num_states_ = 0;
  determinize_budget* budget_;
};

const char kDeterminizeError[] =
    "Exception after trying to do Determinize in optimize";

}  // namespace

namespace foundation_internal {

void determinize_within_budget(const StdVectorFst& input, StdVectorFst* output) {
  using Filter = fst::DefaultDeterminizeFilter<StdArc>;
  using Table = budgeted_state_table<StdArc, typename Filter::FilterState>;
  using Options =
      fst::DeterminizeFstOptions<StdArc, fst::DefaultCommonDivisor<fst::TropicalWeight>,
                                 Filter, Table>;

  determinize_budget budget;
  budget.input = &input;
  budget.seen.assign(static_cast<std::size_t>(input.NumStates()), 0);
  budget_scope scope(&budget);

  Options options;
  options.delta = fst_operations::delta;
  options.subsequential_label = 0;
  options.type = fst::DETERMINIZE_FUNCTIONAL;
  options.increment_subsequential_label = false;
  options.gc_limit = 0;  // keep only the state being copied in the cache
  const fst::DeterminizeFst<StdArc> lazy(input, options);

  StdVectorFst result;
  result.SetInputSymbols(lazy.InputSymbols());
  result.SetOutputSymbols(lazy.OutputSymbols());
  const StateId start = lazy.Start();
  if (start != fst::kNoStateId) {
    for (fst::StateIterator<fst::DeterminizeFst<StdArc>> siter(lazy);
         !siter.Done(); siter.Next()) {
      const StateId s = siter.Value();
      while (result.NumStates() <= s) result.AddState();
      result.SetFinal(s, lazy.Final(s));
      for (fst::ArcIterator<fst::DeterminizeFst<StdArc>> aiter(lazy, s);
           !aiter.Done(); aiter.Next()) {
        result.AddArc(s, aiter.Value());
      }
      if (budget.spent || lazy.Properties(fst::kError, false))
        throw fst_exception(kDeterminizeError);
    }
    result.SetStart(start);
  }
  if (budget.spent || lazy.Properties(fst::kError, false))
    throw fst_exception(kDeterminizeError);
  *output = result;
}

}  // namespace foundation_internal

namespace {

// ----- bounded minimisation --------------------------------------------------

// Refuses, before fst::Minimize runs, a transducer whose label pushing would
// cost more than its limit (label_push_cost.h).
void refuse_costly_minimization(const StdVectorFst& fst) {
  const int64_t cost = foundation_internal::label_push_cost(fst);
  const int64_t limit = foundation_internal::label_push_cost_limit(fst);
  if (cost <= limit) return;
  throw fst_exception(
      "Exception after trying to do Minimize in optimize: minimising would "
      "move up to " + std::to_string(cost) + " output labels, more than the "
      "limit of " + std::to_string(limit) +
      " (the grammar has too long stretches of output without a choice)");
}

}  // namespace

void fst_operations::optimize_for_parsing_generation(
    fst::StdVectorFst* fst, const cmp_params_t& params) {
  foundation_internal::require_input_symbols(fst,
                                             "optimize_for_parsing_generation");
  foundation_internal::require_output_symbols(
      fst, "optimize_for_parsing_generation");
  if (fst->InputSymbols()->Find(kWordPause) >= 0) eliminate_pause_arcs(fst);
  add_disambig_nlreturns(fst);
  optimize(fst, params);
  remove_disambig_nlreturns(fst);
}

bool fst_operations::optimize_for_parsing_generation_in_parts(
    fst::StdVectorFst* fst, const cmp_params_t& params) {
  foundation_internal::require_input_symbols(
      fst, "optimize_for_parsing_generation_in_parts");
  foundation_internal::require_output_symbols(
      fst, "optimize_for_parsing_generation_in_parts");
  if (fst->InputSymbols()->Find(kWordPause) >= 0) eliminate_pause_arcs(fst);
  add_disambig_nlreturns(fst);
  std::size_t replaced = 0;
  try {
    replaced = foundation_internal::optimize_large_parts(fst, min_part_arcs);
    if (replaced > 0) optimize(fst, params);
  } catch (const fst_exception&) {
    return false;
  }
  if (replaced == 0) optimize(fst, params);
  remove_disambig_nlreturns(fst);
  return true;
}

void fst_operations::eliminate_pause_arcs(fst::StdVectorFst* fst) {
  foundation_internal::require_input_symbols(fst, "eliminate_pause_arcs");
  foundation_internal::require_output_symbols(fst, "eliminate_pause_arcs");
  // Copies of tables share their symbols; they stay valid while the
  // transducer's storage is copied on its first change.
  const std::unique_ptr<const fst::SymbolTable> out_table(
      fst->OutputSymbols()->Copy());
  const fst::SymbolTable& osyms = *out_table;
  const int32_t pause = static_cast<int32_t>(fst->InputSymbols()->Find(kWordPause));
  const int32_t pause_out = static_cast<int32_t>(osyms.Find(kWordPause));
  const StateId n = fst->NumStates();
  std::vector<StdArc> kept;
  for (StateId s = 0; s < n; ++s) {
    kept.clear();
    for (fst::ArcIterator<StdVectorFst> aiter(*fst, s); !aiter.Done();
         aiter.Next()) {
      const StdArc& arc = aiter.Value();
      if (arc.ilabel != pause) {
        kept.push_back(arc);
        continue;
      }
      if (arc.olabel != pause_out || pause_out < 0) {
        throw output_symbol_not_wp(
            "Fst does not have a word pause output symbol although it has a "
            "word pause input symbol. State:" +
            std::to_string(s) + ", isymbol is word pause, osymbol is:" +
            osyms.Find(arc.olabel));
      }
    }
    fst->DeleteArcs(s);
    foundation_internal::throw_on_fst_error(
        fst, "Exception after trying to delete arcs in eliminte_pause_arcs");
    for (const StdArc& arc : kept) {
      fst->AddArc(s, arc);
      foundation_internal::throw_on_fst_error(
          fst, "Exception after trying to add arcs in eliminte_pause_arcs");
    }
  }
  foundation_internal::sort_arcs_by_input(fst);
  foundation_internal::throw_on_fst_error(
      fst, "Exception after trying to do ArcSort in eliminte_pause_arcs");
}

void fst_operations::add_disambig_nlreturns_symbols(fst::StdVectorFst* fst) {
  foundation_internal::require_input_symbols(fst,
                                             "add_disambig_nlreturns_symbols");
  foundation_internal::require_output_symbols(fst,
                                              "add_disambig_nlreturns_symbols");
  const fst::SymbolTable& osyms = *fst->OutputSymbols();
  std::unique_ptr<fst::SymbolTable> isyms(fst->InputSymbols()->Copy());
  int64_t next = DISAMBIGUATION_SYMBOL_CODE_START;
  const size_t count = osyms.NumSymbols();
  for (size_t i = 0; i < count; ++i) {
    const std::string text = osyms.Find(osyms.GetNthKey(i));
    if (has_marker_prefix(text)) isyms->AddSymbol(text, next++);
  }
  fst->SetInputSymbols(isyms.get());
  foundation_internal::throw_on_fst_error(
      fst,
      "Exception after trying to do SetInputSymbols in "
      "add_siambig_nlreturn_symbols");
  foundation_internal::sort_arcs_by_input(fst);
  foundation_internal::throw_on_fst_error(
      fst,
      "Exception after trying to do ArcSort in add_siambig_nlreturn_symbols");
}

void fst_operations::add_disambig_nlreturns(fst::StdVectorFst* fst) {
  add_disambig_nlreturns_symbols(fst);
  const std::unique_ptr<const fst::SymbolTable> in_table(
      fst->InputSymbols()->Copy());
  const std::unique_ptr<const fst::SymbolTable> out_table(
      fst->OutputSymbols()->Copy());
  const fst::SymbolTable& isyms = *in_table;
  const fst::SymbolTable& osyms = *out_table;
  const StateId n = fst->NumStates();
  for (StateId s = 0; s < n; ++s) {
    for (fst::MutableArcIterator<StdVectorFst> aiter(fst, s); !aiter.Done();
         aiter.Next()) {
      StdArc arc = aiter.Value();
      const std::string text = osyms.Find(arc.olabel);
      if (!has_marker_prefix(text)) continue;
      const int32_t key = static_cast<int32_t>(isyms.Find(text));
      if (key < 0) {
        throw nlreturn_not_in_isymbols("Did not find nlreturn: " + text +
                                       ", code:" + std::to_string(arc.olabel) +
                                       " among input symbols");
      }
      arc.ilabel = key;
      aiter.SetValue(arc);
      foundation_internal::throw_on_fst_error(
          fst,
          "Exception after trying to do SetValue in add_disamibg_nlreturns");
    }
  }
  foundation_internal::sort_arcs_by_input(fst);
  foundation_internal::throw_on_fst_error(
      fst, "Exception after trying to do arcsort in add_siambig_nlreturns");
}

void fst_operations::optimize(fst::StdVectorFst* fst,
                              const cmp_params_t& params) {
  foundation_internal::require_fst(fst, "optimize");
  fst::RmEpsilon(fst, /*connect=*/true, fst::TropicalWeight::Zero(),
                 fst::kNoStateId, delta);
  foundation_internal::throw_on_fst_error(
      fst, "Exception after trying to do RmEpsilon in optimize");

  foundation_internal::determinize_within_budget(*fst, fst);
  foundation_internal::throw_on_fst_error(fst, kDeterminizeError);

  if (params.minimize) {
    refuse_costly_minimization(*fst);
    fst::Minimize(fst, static_cast<fst::MutableFst<StdArc>*>(nullptr), delta);
  }
  foundation_internal::throw_on_fst_error(
      fst, "Exception after trying to do Minimize in optimize");

  fst::Push(fst, fst::REWEIGHT_TO_INITIAL, delta, /*remove_total_weight=*/false);
  foundation_internal::throw_on_fst_error(
      fst, "Exception after trying to do Push in optimize");
}

void fst_operations::remove_disambig_nlreturns(fst::StdVectorFst* fst) {
  foundation_internal::require_input_symbols(fst, "remove_disambig_nlreturns");
  const std::unique_ptr<const fst::SymbolTable> in_table(
      fst->InputSymbols()->Copy());
  const fst::SymbolTable& isyms = *in_table;
  const StateId n = fst->NumStates();
  for (StateId s = 0; s < n; ++s) {
    for (fst::MutableArcIterator<StdVectorFst> aiter(fst, s); !aiter.Done();
         aiter.Next()) {
      StdArc arc = aiter.Value();
      if (!has_marker_prefix(isyms.Find(arc.ilabel))) continue;
      arc.ilabel = EPSILON_SYMBOL_CODE;
      aiter.SetValue(arc);
    }
  }
  remove_disambig_nlreturns_symbols(fst);
  foundation_internal::sort_arcs_by_input(fst);
  foundation_internal::throw_on_fst_error(
      fst, "Exception after trying to do ArcSort in remove_disambig_nlreturns");
}

void fst_operations::remove_disambig_nlreturns_symbols(fst::StdVectorFst* fst) {
  foundation_internal::require_input_symbols(
      fst, "remove_disambig_nlreturns_symbols");
  const fst::SymbolTable& old_table = *fst->InputSymbols();
  fst::SymbolTable table(old_table.Name());
  const size_t count = old_table.NumSymbols();
  for (size_t i = 0; i < count; ++i) {
    const int64_t key = old_table.GetNthKey(i);
    if (key < DISAMBIGUATION_SYMBOL_CODE_START)
      table.AddSymbol(old_table.Find(key), key);
  }
  fst->SetInputSymbols(&table);
  foundation_internal::throw_on_fst_error(
      fst,
      "Exception after trying to do SetInputSymbols in "
      "remove_disambig_nlreturns_symbols");
  foundation_internal::sort_arcs_by_input(fst);
  foundation_internal::throw_on_fst_error(
      fst,
      "Exception after trying to do ArcSort in "
      "remove_disambig_nlreturns_symbols");
}

void fst_operations::add_symbol_to_input_table(fst::StdVectorFst* fst,
                                               const char* symbol, int key) {
  foundation_internal::require_input_symbols(fst, "add_symbol_to_input_table");
  if (symbol == nullptr)
    throw value_error("No symbol given to add_symbol_to_input_table");
  std::unique_ptr<fst::SymbolTable> table(fst->InputSymbols()->Copy());
  table->AddSymbol(symbol, key);
  fst->SetInputSymbols(table.get());
  foundation_internal::throw_on_fst_error(
      fst,
      "Exception after trying to do SetInputSymbols in "
      "add_symbol_to_input_table");
  foundation_internal::sort_arcs_by_input(fst);
  foundation_internal::throw_on_fst_error(
      fst, "Exception after trying to do arcsort in add_symbol_to_input_table");
}

void fst_operations::remove_symbol_from_input_table(fst::StdVectorFst* fst,
                                                    int key) {
  foundation_internal::require_input_symbols(fst,
                                             "remove_symbol_from_input_table");
  const fst::SymbolTable& old_table = *fst->InputSymbols();
  fst::SymbolTable table(old_table.Name());
  const size_t count = old_table.NumSymbols();
  for (size_t i = 0; i < count; ++i) {
    const int64_t k = old_table.GetNthKey(i);
    if (k != key) table.AddSymbol(old_table.Find(k), k);
  }
  fst->SetInputSymbols(&table);
  foundation_internal::throw_on_fst_error(
      fst,
      "Exception after trying to do SetInputSymbols in "
      "remove_symbol_from_input_table");
  foundation_internal::sort_arcs_by_input(fst);
  foundation_internal::throw_on_fst_error(
      fst,
      "Exception after trying to arcsort in remove_symbol_from_input_table");
}

}  // namespace wexanlu
