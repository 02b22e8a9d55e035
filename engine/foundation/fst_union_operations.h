// Union of several grammar transducers into one, with the name of the
// member that matched.
//
// The store unites grammars in two calls: attach_names_to_fsts tags each
// (working copy of a) member with an NL return assigning the member's name
// to `union_original_fst_name`, emitted at the end of every accepted path
// of the member; fst_union then merges the members' symbol tables (codes
// of the "E:", "Q:", "G:" and "N:" ranges handed out afresh, equal texts
// sharing one code), relabels copies of the members onto the merged
// tables, unites them and optimises the result (minimising it when
// params.minimize_union is set).
//
// Ownership:
//   - attach_names_to_fsts / attach_name_to_fst change the transducers they
//     are given (one more state and the name return in the output table);
//   - fst_union leaves its inputs unchanged and returns a new transducer
//     that the caller owns; its working copies and merged tables are freed
//     on every path, success or error;
//   - get_union_symbol_table returns a new table and relabel_fst_vector new
//     transducers, both owned by the caller; tables passed in are borrowed.
//
// Errors:
//   value_error               fst_union with no transducers; more names than
//                             transducers; a null transducer or table;
//   no_input_symbols_in_fst / no_output_symbols_in_fst
//                             a member lacks a symbol table;
//   rule_syntax_error         a code range of a merged table is full;
//   fst_exception             OpenFst's error property set after relabelling,
//                             sorting or uniting (message names the step);
//                             errors of the optimisation pass through.
// A member being tagged when an error is raised is left part-way changed.
// No state of its own; the store serialises calls under its mutex.
#ifndef WEXANLU_FOUNDATION_FST_UNION_OPERATIONS_H
#define WEXANLU_FOUNDATION_FST_UNION_OPERATIONS_H

#include <string>
#include <vector>

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include "max_indexes.h"
#include "wexanluapi/parameters.h"

namespace wexanlu {

class fst_union_operations {
 public:
  // Tags fsts[i] with names[i] for every name; `params` is not read.
  static void attach_names_to_fsts(std::vector<std::string>& names,
                                   std::vector<fst::StdVectorFst*>& fsts,
                                   const cmp_params_t& params);

  // Tags one transducer with its name return.
  static void attach_name_to_fst(std::string& name, fst::StdVectorFst* fst,
                                 const cmp_params_t& params);

  // Merges the name return of `name` into the transducer's output table
  // (relabelling the transducer onto the merged table) and returns its code.
  static int attach_name_to_fsts_osymbol_table(fst::StdVectorFst* fst,
                                               std::string& name);

  // text = "N:{} union_original_fst_name = '" + name + "'", added to `table`
  // under key 2000.
  static void add_name_return_to_symbol_table(fst::SymbolTable* table,
                                               std::string& name,
                                               std::string& text);

  // Leads every accepted path through an epsilon-input arc emitting `olabel`
  // into one new final state (final weight 0); the arc carries the old
  // final weight, so every path keeps its weight.
  static void attach_edge_with_osymbol_to_end_of_fst(fst::StdVectorFst* fst,
                                                     int olabel);

  // A new table with an empty name holding the symbols of `tables`, table
  // after table, each in its own order; new texts get their codes from one
  // max_indexes_t, known texts keep their first code.
  static fst::SymbolTable* get_union_symbol_table(
      std::vector<const fst::SymbolTable*>& tables);

  // Adds to `merged` every symbol of `source` whose text it lacks, under
  // codes.get_label(the symbol's key in `source`).
  static void symbol_table_union_with_max_indexes(
      fst::SymbolTable* merged, const fst::SymbolTable* source,
      max_indexes_t& codes);

  // Relabels the transducer by symbol text onto `isymbols` / `osymbols`
  // (which it then carries as copies) and sorts its arcs by input label.
  static void relabel_fst(fst::StdVectorFst* fst,
                          const fst::SymbolTable* isymbols,
                          const fst::SymbolTable* osymbols);

  // The union of `fsts` (see above); `names` is not read.
  static fst::StdVectorFst* fst_union(const cmp_params_t& params,
                                      std::vector<std::string>& names,
                                      std::vector<fst::StdVectorFst*>& fsts);

  // Empties `tables`, then appends each transducer's input (output) table,
  // borrowed.
  static void get_input_symbol_tables(
      std::vector<fst::StdVectorFst*>& fsts,
      std::vector<const fst::SymbolTable*>& tables);
  static void get_output_symbol_tables(
      std::vector<fst::StdVectorFst*>& fsts,
      std::vector<const fst::SymbolTable*>& tables);

  // Empties `out`, then appends a relabelled copy of each transducer; the
  // caller owns the copies.  On error no copy is left behind.
  static void relabel_fst_vector(std::vector<fst::StdVectorFst*>& fsts,
                                 std::vector<fst::StdVectorFst*>& out,
                                 const fst::SymbolTable* isymbols,
                                 const fst::SymbolTable* osymbols);

  // Delete every non-null entry and set it to null, so that a second call
  // frees nothing twice.
  static void free_fst_vector(std::vector<fst::StdVectorFst*>& fsts);
  static void free_symbol_table_vector(
      std::vector<const fst::SymbolTable*>& tables);
};

}  // namespace wexanlu

#endif  // WEXANLU_FOUNDATION_FST_UNION_OPERATIONS_H
