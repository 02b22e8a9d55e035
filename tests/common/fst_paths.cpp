/*
 * Builds small transducers from arcs written as symbol texts, and reads any acyclic one back as a
 * sorted list of paths. make_test_fst runs every arc's input and output text through its own
 * code_plan, which finds or adds the text in a symbol table and so fixes its code. list_fst_paths
 * hands the transducer to path_walk, which walks it depth-first and collects each accepted label
 * sequence with its summed weight. operator==, PrintTo and describe_symbol_table let gtest compare
 * and print the results.
 */
#include "fst_paths.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <stdexcept>

#include <fst/fstlib.h>
#include <gtest/gtest.h>

#include "generic_symbol.h"
#include "symbol_codes.h"

using namespace wexanlu;

namespace {

const std::string kEpsilon = "\xCE\xB5";
const std::string kSigma = "\xCF\x83";

// The index in generic_symbol_t::special_symbols is the special symbol's code; -1 means the text
// is not special.
int special_code(const std::string& text) {
  const auto& specials = generic_symbol_t::special_symbols;
  for (size_t i = 0; i < specials.size(); ++i)
    if (specials[i] == text) return static_cast<int>(i);
  return -1;
}

// Gives texts the codes of the engine's plan, one counter per range.
class code_plan {
 public:
  explicit code_plan(bool output) : output_(output) {}

  // Empty text is stored as epsilon. A text already in the table keeps its code, so the same text
  // on several arcs shares one code and the counters move only for new texts.
  int64_t code_of(fst::SymbolTable& table, const std::string& text) {
    const std::string t = text.empty() ? kEpsilon : text;
    const int64_t known = table.Find(t);
    if (known != fst::kNoSymbol) return known;
    const int64_t code = fresh_code(t);
    table.AddSymbol(t, code);
    return code;
  }

 private:
  // On the input side, one byte b gets b + BYTE_SYMBOL_CODE_START and longer texts count up from
  // 1000. On the output side, the first new "E:" text gets RULE_END_SYMBOL_CODE_START and the next
  // distinct one that code + 1; "Q:", "G:" and "N:" count up the same way in their own ranges.
  int64_t fresh_code(const std::string& t) {
    const int special = special_code(t);
    if (special >= 0) return special;
    if (!output_) {
      if (t.size() == 1)
        return static_cast<unsigned char>(t[0]) + BYTE_SYMBOL_CODE_START;
      return next_other_++;
    }
    if (t.size() == 3 && t.compare(0, 2, "C:") == 0)
      return static_cast<unsigned char>(t[2]) + BYTE_SYMBOL_CODE_START;
    if (t == "S:") return RULE_START_SYMBOL_CODE;
    if (t == "P:") return PARSEDVAR_START_SYMBOL_CODE;
    // A one-character text gives a one-character prefix, which matches no range, so it throws.
    const std::string prefix = t.substr(0, 2);
    if (prefix == "E:") return next_rule_end_++;
    if (prefix == "Q:") return next_parsedvar_end_++;
    if (prefix == "G:") return next_factory_++;
    if (prefix == "N:") return next_nl_return_++;
    throw std::invalid_argument("no code for output symbol " + t);
  }

  bool output_;
  int64_t next_other_ = 1000;
  int64_t next_rule_end_ = RULE_END_SYMBOL_CODE_START;
  int64_t next_parsedvar_end_ = PARSEDVAR_END_SYMBOL_CODE_START;
  int64_t next_factory_ = DYN_NLK_RULE_SYMBOL_CODE_START;
  int64_t next_nl_return_ = NL_RETURN_SYMBOL_CODE_START;
};

// Find returns empty for an unknown key, so labels missing from the table, or with no table at
// all, show as "#<label>".
std::string label_text(const fst::SymbolTable* table, int label) {
  if (table != nullptr) {
    const std::string text = table->Find(label);
    if (!text.empty()) return text;
  }
  return "#" + std::to_string(label);
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

struct path_walk {
  const fst::StdVectorFst& fst;
  size_t max_paths;
  std::map<std::pair<std::string, std::string>, float> paths;
  std::vector<std::string> input;
  std::vector<std::string> output;
  bool failed = false;

  // An acyclic path passes through at most NumStates states, so a deeper call can only come from a
  // cycle. A final state still goes on to its arcs, because longer paths may pass through it.
  void visit(fst::StdArc::StateId s, float weight, int depth) {
    if (failed) return;
    if (depth > fst.NumStates()) {
      ADD_FAILURE() << "list_fst_paths: the transducer has a cycle";
      failed = true;
      return;
    }
    const auto final_weight = fst.Final(s);
    if (final_weight != fst::TropicalWeight::Zero()) {
      const auto key = std::make_pair(join(input), join(output));
      const float total = weight + final_weight.Value();
      auto found = paths.find(key);
      if (found == paths.end()) {
        // The limit counts distinct (input, output) pairs; a repeated pair only lowers its weight.
        if (paths.size() >= max_paths) {
          ADD_FAILURE() << "list_fst_paths: more than " << max_paths << " paths";
          failed = true;
          return;
        }
        paths.emplace(key, total);
      } else {
        found->second = std::min(found->second, total);
      }
    }
    for (fst::ArcIterator<fst::StdVectorFst> aiter(fst, s); !aiter.Done();
         aiter.Next()) {
      const fst::StdArc arc = aiter.Value();
      // Label 0 is epsilon and adds no text, so paths that differ only in epsilons merge.
      const bool in = arc.ilabel != 0;
      const bool out = arc.olabel != 0;
      if (in) input.push_back(label_text(fst.InputSymbols(), arc.ilabel));
      if (out) output.push_back(label_text(fst.OutputSymbols(), arc.olabel));
      visit(arc.nextstate, weight + arc.weight.Value(), depth + 1);
      // Popping restores the label prefix before the next arc.
      if (in) input.pop_back();
      if (out) output.pop_back();
      if (failed) return;
    }
  }
};

}  // namespace

std::unique_ptr<fst::StdVectorFst> make_test_fst(const test_fst_spec_t& spec) {
  fst::SymbolTable isyms(spec.input_table_name);
  fst::SymbolTable osyms("");
  isyms.AddSymbol(kEpsilon, EPSILON_SYMBOL_CODE);
  isyms.AddSymbol(kSigma, SIGMA_SYMBOL_CODE);
  osyms.AddSymbol(kEpsilon, EPSILON_SYMBOL_CODE);
  osyms.AddSymbol(kSigma, SIGMA_SYMBOL_CODE);
  osyms.AddSymbol("H:", HEURISTIC_SYMBOL_CODE);
  code_plan in_codes(false);
  code_plan out_codes(true);

  auto result = std::make_unique<fst::StdVectorFst>();
  int max_state = 0;
  // For example, arcs 0→2 and a final state 3 give four states, numbered 0 to 3.
  for (const auto& a : spec.arcs) max_state = std::max({max_state, a.from, a.to});
  for (const auto& f : spec.finals) max_state = std::max(max_state, f.first);
  for (int s = 0; s <= max_state; ++s) result->AddState();
  result->SetStart(0);
  for (const auto& a : spec.arcs) {
    const auto ilabel = in_codes.code_of(isyms, a.input);
    const auto olabel = out_codes.code_of(osyms, a.output);
    result->AddArc(a.from, fst::StdArc(static_cast<int>(ilabel),
                                       static_cast<int>(olabel), a.weight, a.to));
  }
  for (const auto& f : spec.finals) result->SetFinal(f.first, f.second);
  result->SetInputSymbols(&isyms);
  result->SetOutputSymbols(&osyms);
  return result;
}

bool operator==(const fst_path_t& a, const fst_path_t& b) {
  if (a.input != b.input || a.output != b.output) return false;
  // Exact comparison for infinite weights, because inf − inf is NaN and would never compare within
  // the tolerance.
  if (std::isinf(a.weight) || std::isinf(b.weight)) return a.weight == b.weight;
  return std::fabs(a.weight - b.weight) <= 1.0f / 1024.0f;
}

std::ostream& operator<<(std::ostream& out, const fst_path_t& path) {
  return out << "{\"" << path.input << "\" -> \"" << path.output << "\" / "
             << path.weight << "}";
}

void PrintTo(const fst_path_t& path, std::ostream* out) { *out << path; }

std::vector<fst_path_t> list_fst_paths(const fst::StdVectorFst& fst,
                                       size_t max_paths) {
  std::vector<fst_path_t> result;
  // A transducer with no start state accepts nothing and lists no paths.
  if (fst.Start() == fst::kNoStateId) return result;
  path_walk walk{fst, max_paths, {}, {}, {}};
  walk.visit(fst.Start(), 0.0f, 0);
  // std::map iterates in key order, which sorts the result by (input, output).
  for (const auto& p : walk.paths)
    result.push_back(fst_path_t{p.first.first, p.first.second, p.second});
  return result;
}

std::string describe_symbol_table(const fst::SymbolTable* table) {
  if (table == nullptr) return "(no table)";
  std::ostringstream out;
  out << "name \"" << table->Name() << "\"\n";
  // GetNthKey walks the table in its own insertion order, not by key.
  for (size_t i = 0; i < table->NumSymbols(); ++i) {
    const int64_t key = table->GetNthKey(i);
    out << key << ' ' << table->Find(key) << '\n';
  }
  return out.str();
}
