// Every sentence of a grammar in turn, one accepted path per call.
//
//   thorough_generator g(group);
//   while (auto r = g.generate_sentence()) r->get_json_result(out, true);
//
// Paths come depth first: at each position its own arcs in stored order,
// then the return arcs out of a factory rule; a final position is given
// only after every path that goes on beyond it (so the empty sentence of a
// grammar that accepts it comes last).  Each result holds the path's input
// text as the sentence and the meaning of its output symbols, worked out by
// the built-in interpreter.  When every path has been given, every later
// call returns an empty pointer; there is no restart.
//
// The enumeration always ends, whatever the grammar: a path passes a
// position at most twice (so each loop is gone round once at most: for
// "TopRule = *(a | b);" the sentences are "a", "b" and ""), never takes
// an arc of infinite weight (a path the grammar rules out), and never grows
// past limits.max_path_arcs arcs (a factory rule that reaches itself puts a
// new member at every level, so its positions never repeat); a call that
// has not found the next path after limits.max_steps_per_sentence steps
// gives up and the generator is exhausted.  is_cut_short() tells whether
// any of these left paths out.
//
// Owns shared pointers to its group and its last result, and the path it
// stands on.  One thread at a time; searching changes the group's links.
// Errors: value_error for a null group or limits out of range; the errors
// of linking and interpretation pass through and leave the path as it was,
// so a later call starts from the same place (and meets the same error
// while its cause lasts).
#ifndef WEXANLU_RUNTIME_THOROUGH_GENERATOR_H
#define WEXANLU_RUNTIME_THOROUGH_GENERATOR_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "fst_group.h"
#include "generic_arc.h"
#include "wexanluapi/result_base.h"
#include "wexanluapi/sentence_generator_base.h"

namespace wexanlu {

class result_fst;

// Most arcs on one generated path.  Sentences of real grammars take a few
// hundred; only a factory rule that reaches itself comes near this.
constexpr int MAX_GENERATED_PATH_ARCS = 2048;
// Most search steps (an arc followed or taken back, or an arc passed over)
// that one call may spend looking for its path.
constexpr int MAX_GENERATOR_STEPS_PER_SENTENCE = 1000000;
// Most times one position may stand on a generated path: twice lets every
// loop be gone round once.
constexpr int MAX_VISITS_PER_PATH = 2;

struct thorough_generator_limits_t {
  int max_path_arcs = MAX_GENERATED_PATH_ARCS;                   // >= 0
  int max_steps_per_sentence = MAX_GENERATOR_STEPS_PER_SENTENCE;  // >= 1
};

class thorough_generator : public sentence_generator_base {
 public:
  explicit thorough_generator(
      std::shared_ptr<fst_group> group,
      const thorough_generator_limits_t& limits = thorough_generator_limits_t());

  // A new result with the next path, or an empty pointer when none is left.
  std::shared_ptr<result_base> generate_sentence() override;

  // True once a path was left out: it would have passed a position a third
  // time, taken an arc of infinite weight or grown past the length cap, or
  // a call ran out of steps.
  bool is_cut_short() const { return cut_short; }

 private:
  // Moves to the next accepted path; true when there is none.
  bool get_next_path();
  enum class arc_search { found, none_left, out_of_steps };
  // The next arc to descend along from the last position, passing over the
  // arcs that may not be taken.
  arc_search next_arc(generic_arc_t& arc);
  // Counts one step of the current call; false when its cap is passed.
  bool spend_step();
  void push(const generic_arc_t& arc);
  void pop_node();
  // Whether a path may go on to `node`: it stands there less than
  // MAX_VISITS_PER_PATH times so far.
  bool may_enter(const generic_node_t& node) const;

  std::shared_ptr<result_fst> current_result;
  std::shared_ptr<fst_group> group;
  std::vector<generic_arc_t> arcs;
  std::vector<int32_t> positions;
  std::vector<generic_node_t> nodes;
  bool done = false;

  thorough_generator_limits_t limits;
  // How often each position stands in nodes, for lookups.
  std::map<generic_node_t, int> on_path;
  int steps = 0;  // spent by the current call
  bool cut_short = false;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_THOROUGH_GENERATOR_H
