// In-place optimisation of a grammar transducer for the runtime search.
//
// optimize_for_parsing_generation takes a freshly built or freshly united
// grammar to the compact form that the parsers and generators walk:
//   1. arcs reading the word pause "<wp>" are removed (only when the input
//      table holds "<wp>");
//   2. every arc emitting an NL return, a factory-reference marker or a
//      captured-text marker ("N:", "S:", "E:", "G:", "P:", "Q:") is made to
//      read a temporary input symbol named after what it emits (keys from
//      999999 up), so that epsilon removal and determinisation keep paths
//      with different markers apart;
//   3. epsilon removal, functional determinisation, optional minimisation and
//      weight pushing towards the initial state, all with the delta 1/1024;
//   4. the temporary symbols are put back to epsilon and dropped from the
//      input table.
// The other operations are the single steps, plus adding or removing one
// input symbol (the transducer files' version stamp).
//
// Ownership: every operation takes the transducer by pointer, changes it in
// place and neither takes nor gives up ownership.  Symbol tables made here
// are owned by the operation that makes them.  The input table's name (the
// grammar's rule parameters) survives every operation.
//
// Errors (the transducer is left as the steps before the failing one made
// it):
//   value_error               the transducer pointer is null;
//   no_input_symbols_in_fst / no_output_symbols_in_fst
//                             the transducer lacks a table the step reads;
//   output_symbol_not_wp      a "<wp>" arc emits something other than "<wp>";
//   nlreturn_not_in_isymbols  a marker text has no temporary input symbol;
//   fst_exception             OpenFst's error property is set after a step
//                             (message names the step), or determinisation
//                             does not come to an end within its budget
//                             (the input is not functional or not
//                             determinisable), or minimising would push
//                             more output labels than MAX_LABEL_PUSH_COST
//                             (label_push_cost.h).
// No state of its own; safe on any thread for distinct transducers.
#ifndef WEXANLU_FOUNDATION_FST_OPERATIONS_H
#define WEXANLU_FOUNDATION_FST_OPERATIONS_H

#include <cstddef>
#include <cstdint>

#include <fst/vector-fst.h>

#include "wexanluapi/parameters.h"

namespace wexanlu {

// The work that determinising a transducer may spend beyond one pass over
// it, the same for every transducer whatever its size (see the .cpp): subset
// elements that hold an input state already held by an earlier subset, plus
// pending output labels (the old floor of the whole budget, enough for a
// deterministic form of some 2^13 subsets of repeated states) ...
constexpr int64_t DETERMINIZE_REPEAT_BUDGET = int64_t{1} << 16;
// ... and the arcs of the states so held again, which the subsets' arcs are
// computed from (a state of many arcs, such as the start of a large
// alternation, may be held again a few thousand times).
constexpr int64_t DETERMINIZE_ARC_BUDGET = int64_t{1} << 25;

class fst_operations {
 public:
  // Quantisation delta of every OpenFst step of the optimisation.
  static constexpr float delta = 1.0f / 1024.0f;
  // Parts of fewer arcs are left to the optimisation of the whole grammar
  // (optimize_for_parsing_generation_in_parts): their epsilon closures stay
  // small.
  static constexpr std::size_t min_part_arcs = 64;

  // The whole optimisation (see above).  Reads params.minimize only.
  static void optimize_for_parsing_generation(fst::StdVectorFst* fst,
                                              const cmp_params_t& params);

  // optimize_for_parsing_generation, with every large part of the grammar
  // that is entered and left through one state each (an alternation, the
  // body of a repetition) and that epsilons join to something wide first
  // replaced by its own epsilon removal and determinisation, innermost
  // first (see fst_large_parts.h): the same
  // transducer, without the quadratic epsilon closures and subsets of large
  // alternations joined or repeated by epsilon arcs.  Without a large part
  // it is optimize_for_parsing_generation, errors included.  Returns false
  // when a step refused the grammar after parts were taken apart: the
  // transducer is then spoilt, and the caller runs
  // optimize_for_parsing_generation on the transducer as given, which
  // accepts or refuses it as always.
  static bool optimize_for_parsing_generation_in_parts(
      fst::StdVectorFst* fst, const cmp_params_t& params);

  // Drops every arc reading "<wp>" (its output must be "<wp>"), then sorts.
  static void eliminate_pause_arcs(fst::StdVectorFst* fst);

  // Copies every output symbol with a marker prefix ("N:", "S:", "E:",
  // "G:", "P:", "Q:") into the input table under keys from 999999 up, in
  // the output table's order.
  static void add_disambig_nlreturns_symbols(fst::StdVectorFst* fst);

  // add_disambig_nlreturns_symbols, then makes every arc that emits a marker
  // read its temporary symbol.
  static void add_disambig_nlreturns(fst::StdVectorFst* fst);

  // Epsilon removal, determinisation, minimisation when params.minimize is
  // set, and pushing of weights towards the initial state.
  static void optimize(fst::StdVectorFst* fst, const cmp_params_t& params);

  // Puts every arc reading a marker text back to epsilon, then
  // remove_disambig_nlreturns_symbols.
  static void remove_disambig_nlreturns(fst::StdVectorFst* fst);

  // Drops every input key of 999999 and above.
  static void remove_disambig_nlreturns_symbols(fst::StdVectorFst* fst);

  // Adds `symbol` under `key` to the input table.
  static void add_symbol_to_input_table(fst::StdVectorFst* fst,
                                        const char* symbol, int key);

  // Drops `key` from the input table; a missing key changes nothing.
  static void remove_symbol_from_input_table(fst::StdVectorFst* fst, int key);
};

namespace foundation_internal {

// Sorts the arcs of every state by input label.
void sort_arcs_by_input(fst::StdVectorFst* fst);

// Raises fst_exception(message) when OpenFst's error property is set.
void throw_on_fst_error(const fst::StdVectorFst* fst, const char* message);

// Functional determinisation of `input` into `output` (replaced; may be the
// same transducer) with the options of the optimisation, refusing an input
// whose subsets hold its states again, or pending output, beyond
// DETERMINIZE_REPEAT_BUDGET or DETERMINIZE_ARC_BUDGET (see the .cpp).  Raises fst_exception
// with the determinisation message when OpenFst reports an error or the
// budget is spent; `output` is then left untouched.
void determinize_within_budget(const fst::StdVectorFst& input,
                               fst::StdVectorFst* output);

// Raises value_error when `fst` is null.
void require_fst(const fst::StdVectorFst* fst, const char* operation);

// Raise no_input_symbols_in_fst / no_output_symbols_in_fst when the
// transducer lacks that table; `operation` names the caller in the message.
void require_input_symbols(const fst::StdVectorFst* fst,
                           const char* operation);
void require_output_symbols(const fst::StdVectorFst* fst,
                            const char* operation);

}  // namespace foundation_internal

}  // namespace wexanlu

#endif  // WEXANLU_FOUNDATION_FST_OPERATIONS_H
