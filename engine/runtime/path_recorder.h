// Writes a path that a generator chose through a group into a result, the
// way the parser records the steps of a parse, and makes the result's entry
// from it.
//
//   runtime_internal::path_recorder recorder(*group, *result);
//   recorder.add_arc(from, arc);       // once per arc, in path order
//   recorder.finish(last_position);    // interprets and appends the entry
//
// Each arc becomes one step of the result transducer with the input and
// output symbol texts of the member that the arc leaves; the running weight
// is the sum of the arc weights, and the grammar's final weight where the
// path ends is added when the entry is made, as for a parse.  The sentence
// is therefore the path's input text, its meaning is interpreted from the
// path's output symbols, and its score is what a parse of it would give
// when this path is the sentence's best.
//
// Borrows the group and the result for its own lifetime; owns nothing.
// Errors of the result (fst_exception) and of interpretation pass through.
#ifndef WEXANLU_RUNTIME_PATH_RECORDER_H
#define WEXANLU_RUNTIME_PATH_RECORDER_H

#include <string>

#include "fst_group.h"
#include "generic_arc.h"
#include "parsing_node_info.h"
#include "result_fst.h"

namespace wexanlu {

namespace runtime_internal {

class path_recorder {
 public:
  // Starts at the group's start position.
  path_recorder(fst_group& group, result_fst& result);

  // Records `arc`, taken from the position `from`.
  void add_arc(const generic_node_t& from, const generic_arc_t& arc);

  // Hands the path, ending at `last`, to the result.  Call once.
  void finish(const generic_node_t& last);

 private:
  void set_end(const generic_node_t& node);

  fst_group& group_;
  result_fst& result_;
  parsing_node_info_t record_;
  std::string isym_;
  std::string osym_;
};

}  // namespace runtime_internal

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_PATH_RECORDER_H
