// The result of one search: a tree of back-pointers recorded during the search,
// and at most one entry made from its best accepting position.
//
// While a parser or generator explores arcs it records here each step that a
// path may take (add_state_and_arc_to_result_fst), so no path is ever copied:
// each position carries only the state where its path ends, and following
// the single back-pointers from that state to the final state spells the path
// backwards.
// The states are numbered as in a transducer of such arcs: state 0 is the start
// and never gets a step; state 1 is the only final state and the root of every
// chain; step k is state k + 2.  A step costs 12 bytes.  process_result, called
// once at the end, takes the best final position (lowest path weight, the
// grammar's final weight there included, truncated to an integer; the first in
// node order among equals), reads its path back, interprets its output symbols
// (built-in interpreter, or the generated JavaScript program run by the
// options' script engine) and appends one entry, whose score is the input's
// length in bytes minus that path weight.
//
// Ownership: the result owns its steps and symbol tables; results are held
// by std::shared_ptr.  The steps are released once the entry is made (no
// one reads them afterwards), so a result handed out holds only its entry.
//
// Errors: fst_exception when the recorded chains are inconsistent (a step
// from a state that is not on a chain, a path longer than its arc count);
// the interpreters' errors (uninitialized_nl_variable, value_error, the
// engine's rule_syntax_error) pass through, and then no entry is appended.
#ifndef WEXANLU_RUNTIME_RESULT_FST_H
#define WEXANLU_RUNTIME_RESULT_FST_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include "generic_arc.h"
#include "parsing_node_info.h"
#include "result.h"

namespace wexanlu {

class result_fst : public result {
 public:
  // Ranks final positions: a before b when a's total_weight() truncated
  // toward zero to int32 is smaller (1.2 and 1.9 rank equal, so do -0.9
  // and 0.9).
  struct cmp {
    explicit cmp(std::shared_ptr<const parsing_node_map_t> nodes)
        : nodes(std::move(nodes)) {}
    bool operator()(const generic_node_t& a, const generic_node_t& b) const;
    std::shared_ptr<const parsing_node_map_t> nodes;
  };

  result_fst();

  // Records one step from the state `from` (the final state for the start
  // position, else a state this call returned) with the arc's input and
  // output symbol texts; returns the step's new state.
  int add_state_and_arc_to_result_fst(const std::string& isym,
                                      const std::string& osym, int from);
  // The same in two halves, for a caller that meets one text many times:
  // the key of an input or output text (entered on first use), and a step
  // from `from` with keys those calls returned.
  int input_key(const std::string& isym);
  int output_key(const std::string& osym);
  int add_step(int input_key, int output_key, int from);
  int get_final_state() const { return final_state_; }

  // Appends the entry of the best final position of `nodes`, if any, and
  // releases the recorded steps.  Call once, after the search.  A null
  // pointer counts as an empty map.
  void process_result(const std::shared_ptr<parsing_node_map_t>& nodes);
  void process_result(const parsing_node_map_t& nodes);

  // Reads a transducer in the shape described above (single arcs back to the
  // final state, symbol tables attached): fills outs and ins (of equal length
  // n) with the output and input symbol texts of the n arcs that lead back from
  // `state` to the final state, in path order.  A chain longer than n is an
  // error; with a shorter one the leading elements stay as they were.
  static void get_symbols_from_result_fst(
      const std::shared_ptr<fst::StdVectorFst>& fst, int state,
      std::vector<std::string>& outs, std::vector<std::string>& ins);

  // The input symbols other than "ε", concatenated.
  static std::string calculate_input_string(
      const std::vector<std::string>& ins);

 private:
  // One recorded step: the state it follows and its labels, keys of the
  // symbol tables.
  struct step_t {
    int32_t from;
    int32_t ilabel;
    int32_t olabel;
  };
  // Steps are kept in blocks, so that recording never moves what is
  // recorded and memory grows with the steps taken (a doubling array would
  // hold half as much again while it moves).  The first block is small, for
  // the many short parses; the others hold kStepsPerBlock each.
  static constexpr int32_t kFirstBlockSteps = int32_t{1} << 10;
  static constexpr int kStepBlockBits = 16;
  static constexpr int32_t kStepsPerBlock = int32_t{1} << kStepBlockBits;

  int32_t num_states() const { return first_step_state_ + num_steps_; }
  const step_t& step_of_state(int32_t state) const;
  void release_steps();

  std::vector<std::unique_ptr<step_t[]>> step_blocks_;
  int32_t num_steps_ = 0;
  std::shared_ptr<fst::SymbolTable> isyms_;
  std::shared_ptr<fst::SymbolTable> osyms_;
  // State 0 is the start, state 1 the final state that roots every chain;
  // the steps are the states from 2 on, in the order they were recorded.
  static constexpr int32_t final_state_ = 1;
  static constexpr int32_t first_step_state_ = 2;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_RESULT_FST_H
