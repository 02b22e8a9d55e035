// Union of grammars.
//
// Symbol codes are local to a grammar: two grammars may give the same "N:"
// code to different NL returns.  Before uniting, every member is therefore
// relabelled by symbol text onto one merged input and one merged output
// table, whose codes are handed out range by range by max_indexes_t, so
// that equal texts share a code and different texts never do.
//
// The member's name travels as an NL return on a final epsilon-input arc.
// Every final state s (final weight w, not the tropical zero) gets an arc
// s --ε:name/w--> f into one new state f of final weight 0, and stops being
// final itself.  A path that ended in s with weight x + w now runs through
// the arc and ends in f with the same weight, so the union accepts exactly
// what its members accept, with the same weights, and every accepted path
// names its member.  The optimisation that follows gives the name returns
// temporary input symbols like every NL return, so determinisation keeps
// paths of different members apart even when they read the same sentence.
//
// Working copies and merged tables are held by unique_ptr from the moment
// they exist, so every error path frees each exactly once.
#include "fst_union_operations.h"

#include <memory>
#include <utility>

#include <fst/relabel.h>
#include <fst/union.h>

#include "element.h"
#include "fst_operations.h"
#include "symbol_codes.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

using fst::StdArc;
using fst::StdVectorFst;
using owned_fsts = std::vector<std::unique_ptr<StdVectorFst>>;

void require_members(const std::vector<StdVectorFst*>& fsts,
                     const char* operation) {
  for (const StdVectorFst* f : fsts) {
    foundation_internal::require_input_symbols(f, operation);
    foundation_internal::require_output_symbols(f, operation);
  }
}

owned_fsts relabelled_copies(const std::vector<StdVectorFst*>& fsts,
                             const fst::SymbolTable* isymbols,
                             const fst::SymbolTable* osymbols) {
  owned_fsts copies;
  copies.reserve(fsts.size());
  for (const StdVectorFst* f : fsts) {
    copies.emplace_back(f->Copy());
    fst_union_operations::relabel_fst(copies.back().get(), isymbols, osymbols);
  }
  return copies;
}

}  // namespace

void fst_union_operations::attach_names_to_fsts(
    std::vector<std::string>& names, std::vector<fst::StdVectorFst*>& fsts,
    const cmp_params_t& params) {
  if (names.size() > fsts.size()) {
    throw value_error("Number of names (" + std::to_string(names.size()) +
                      ") is greater than the number of fsts (" +
                      std::to_string(fsts.size()) + ")");
  }
  for (size_t i = 0; i < names.size(); ++i)
    attach_name_to_fst(names[i], fsts[i], params);
}

void fst_union_operations::attach_name_to_fst(std::string& name,
                                              fst::StdVectorFst* fst,
                                              const cmp_params_t& /*params*/) {
  const int label = attach_name_to_fsts_osymbol_table(fst, name);
  attach_edge_with_osymbol_to_end_of_fst(fst, label);
}

int fst_union_operations::attach_name_to_fsts_osymbol_table(
    fst::StdVectorFst* fst, std::string& name) {
  foundation_internal::require_input_symbols(
      fst, "attach_name_to_fsts_osymbol_table");
  foundation_internal::require_output_symbols(
      fst, "attach_name_to_fsts_osymbol_table");
  fst::SymbolTable names_table("");
  std::string text;
  add_name_return_to_symbol_table(&names_table, name, text);

  std::vector<const fst::SymbolTable*> tables{fst->OutputSymbols(),
                                              &names_table};
  const std::unique_ptr<fst::SymbolTable> merged(get_union_symbol_table(tables));
  const std::unique_ptr<fst::SymbolTable> inputs(fst->InputSymbols()->Copy());
  relabel_fst(fst, inputs.get(), merged.get());
  return static_cast<int>(fst->OutputSymbols()->Find(text));
}

void fst_union_operations::add_name_return_to_symbol_table(
    fst::SymbolTable* table, std::string& name, std::string& text) {
  if (table == nullptr)
    throw value_error("No symbol table given to add_name_return_to_symbol_table");
  element_t name_return;
  name_return.kind = NLRETURN_ELTYPE;
  name_return.value = "{} union_original_fst_name = '" + name + "'";
  text = name_return.formatted_element();
  table->AddSymbol(text, NL_RETURN_SYMBOL_CODE_START);
}

void fst_union_operations::attach_edge_with_osymbol_to_end_of_fst(
    fst::StdVectorFst* fst, int olabel) {
  foundation_internal::require_fst(fst,
                                   "attach_edge_with_osymbol_to_end_of_fst");
  const auto zero = fst::TropicalWeight::Zero();
  const auto end = fst->AddState();
  const auto n = fst->NumStates();
  for (StdArc::StateId s = 0; s < n; ++s) {
    const auto final_weight = fst->Final(s);
    if (final_weight == zero) continue;
    fst->AddArc(s, StdArc(EPSILON_SYMBOL_CODE, olabel, final_weight, end));
    fst->SetFinal(s, zero);
  }
  fst->SetFinal(end, fst::TropicalWeight::One());
}

fst::SymbolTable* fst_union_operations::get_union_symbol_table(
    std::vector<const fst::SymbolTable*>& tables) {
  auto merged = std::make_unique<fst::SymbolTable>("");
  max_indexes_t codes;
  for (const fst::SymbolTable* table : tables)
    symbol_table_union_with_max_indexes(merged.get(), table, codes);
  return merged.release();
}

void fst_union_operations::symbol_table_union_with_max_indexes(
    fst::SymbolTable* merged, const fst::SymbolTable* source,
    max_indexes_t& codes) {
  if (merged == nullptr || source == nullptr)
    throw value_error("No symbol table given to symbol_table_union_with_max_indexes");
  const size_t count = source->NumSymbols();
  for (size_t i = 0; i < count; ++i) {
    const int64_t key = source->GetNthKey(i);
    const std::string text = source->Find(key);
    if (merged->Find(text) != fst::kNoSymbol) continue;
    merged->AddSymbol(text, codes.get_label(static_cast<int>(key)));
  }
}

void fst_union_operations::relabel_fst(fst::StdVectorFst* fst,
                                       const fst::SymbolTable* isymbols,
                                       const fst::SymbolTable* osymbols) {
  foundation_internal::require_input_symbols(fst, "relabel_fst");
  foundation_internal::require_output_symbols(fst, "relabel_fst");
  if (isymbols == nullptr || osymbols == nullptr)
    throw value_error("No symbol table given to relabel_fst");
  fst::Relabel(fst, fst->InputSymbols(), isymbols, true, fst->OutputSymbols(),
               osymbols, true);
  foundation_internal::throw_on_fst_error(
      fst, "Exception after relabel inside fst_union_operations");
  foundation_internal::sort_arcs_by_input(fst);
  foundation_internal::throw_on_fst_error(
      fst, "Exception after arcsort inside fst_union_operations");
}

fst::StdVectorFst* fst_union_operations::fst_union(
    const cmp_params_t& params, std::vector<std::string>& /*names*/,
    std::vector<fst::StdVectorFst*>& fsts) {
  if (fsts.empty())
    throw value_error("Size of fsts is expected to be greater than 0, but it is not");
  require_members(fsts, "fst_union");

  std::vector<const fst::SymbolTable*> tables;
  get_input_symbol_tables(fsts, tables);
  const std::unique_ptr<fst::SymbolTable> inputs(get_union_symbol_table(tables));
  get_output_symbol_tables(fsts, tables);
  const std::unique_ptr<fst::SymbolTable> outputs(get_union_symbol_table(tables));

  const owned_fsts copies = relabelled_copies(fsts, inputs.get(), outputs.get());
  auto united = std::make_unique<StdVectorFst>(*copies.front());
  for (size_t i = 1; i < copies.size(); ++i) {
    fst::Union(united.get(), *copies[i]);
    foundation_internal::throw_on_fst_error(united.get(),
                                            "Exception after runing union");
  }

  cmp_params_t union_params = params;
  union_params.minimize = params.minimize_union;
  fst_operations::optimize_for_parsing_generation(united.get(), union_params);
  foundation_internal::throw_on_fst_error(
      united.get(), "Exception after optimizatino inside fst_union");
  return united.release();
}

void fst_union_operations::get_input_symbol_tables(
    std::vector<fst::StdVectorFst*>& fsts,
    std::vector<const fst::SymbolTable*>& tables) {
  tables.clear();
  for (const StdVectorFst* f : fsts) {
    foundation_internal::require_input_symbols(f, "get_input_symbol_tables");
    tables.push_back(f->InputSymbols());
  }
}

void fst_union_operations::get_output_symbol_tables(
    std::vector<fst::StdVectorFst*>& fsts,
    std::vector<const fst::SymbolTable*>& tables) {
  tables.clear();
  for (const StdVectorFst* f : fsts) {
    foundation_internal::require_output_symbols(f, "get_output_symbol_tables");
    tables.push_back(f->OutputSymbols());
  }
}

void fst_union_operations::relabel_fst_vector(
    std::vector<fst::StdVectorFst*>& fsts, std::vector<fst::StdVectorFst*>& out,
    const fst::SymbolTable* isymbols, const fst::SymbolTable* osymbols) {
  out.clear();
  require_members(fsts, "relabel_fst_vector");
  owned_fsts copies = relabelled_copies(fsts, isymbols, osymbols);
  out.reserve(copies.size());
  for (auto& copy : copies) out.push_back(copy.release());
}

void fst_union_operations::free_fst_vector(std::vector<fst::StdVectorFst*>& fsts) {
  for (auto& f : fsts) {
    delete f;
    f = nullptr;
  }
}

void fst_union_operations::free_symbol_table_vector(
    std::vector<const fst::SymbolTable*>& tables) {
  for (auto& t : tables) {
    delete t;
    t = nullptr;
  }
}

}  // namespace wexanlu
