// Pairs the start and end markers of a path, read from its end, for both
// interpreters.
//
// A path brackets every factory-rule reference between a start ("S:") and
// an end ("E:") marker and every captured text between "P:" and "Q:"; only
// the end carries the local context and URI.  Read backwards, the markers
// pair like brackets: an end is pushed, a start takes the nearest end that
// no nearer start has taken.
//
//   runtime_internal::marker_pairing pairs;
//   // for each marker, from the last to the first:
//   pairs.end_found(kind, end_text);          // an end marker
//   std::string text = pairs.start_found(kind);  // a start marker
//   pairs.check_all_paired();                // after the first symbol
//
// Rule and capture markers pair independently of each other.  Owns the
// end texts still waiting for their starts.  Throws value_error when a
// start finds no end or an end is left without a start.
#ifndef WEXANLU_RUNTIME_MARKER_PAIRING_H
#define WEXANLU_RUNTIME_MARKER_PAIRING_H

#include <string>
#include <vector>

namespace wexanlu {

namespace runtime_internal {

class marker_pairing {
 public:
  enum marker_kind_t { RULE_MARKER = 0, CAPTURE_MARKER = 1 };

  // An end marker whose text waits for its start.
  void end_found(marker_kind_t kind, std::string text);

  // The text of the end that this start marker closes; throws value_error
  // when no end is waiting.
  std::string start_found(marker_kind_t kind);

  // Throws value_error when an end is still waiting (rule markers are
  // checked first).
  void check_all_paired() const;

  // The error texts of an unpaired start or end, also used by the forward
  // walks that guard their stacks.
  static const char* unpaired_start_message(marker_kind_t kind);
  static const char* unpaired_end_message(marker_kind_t kind);

 private:
  std::vector<std::string> ends_[2];
};

}  // namespace runtime_internal

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_MARKER_PAIRING_H
