/*
 * Keeps one stack of waiting end texts per marker kind, indexed by the enum's value. A start pops
 * the most recently pushed end of its kind, which in a backward walk is the nearest end that no
 * nearer start has claimed.
 */
#include "marker_pairing.h"

#include <utility>

#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace runtime_internal {

void marker_pairing::end_found(marker_kind_t kind, std::string text) {
  ends_[kind].push_back(std::move(text));
}

std::string marker_pairing::start_found(marker_kind_t kind) {
  std::vector<std::string>& ends = ends_[kind];
  // No end of this kind is waiting, so nothing later in the path can close this start.
  if (ends.empty()) throw value_error(unpaired_start_message(kind));
  std::string text = std::move(ends.back());
  ends.pop_back();
  return text;
}

void marker_pairing::check_all_paired() const {
  // Any end left over has no start earlier in the path.
  for (marker_kind_t kind : {RULE_MARKER, CAPTURE_MARKER})
    if (!ends_[kind].empty()) throw value_error(unpaired_end_message(kind));
}

const char* marker_pairing::unpaired_start_message(marker_kind_t kind) {
  return kind == RULE_MARKER
             ? "Start of a factory-rule reference without its end in the path"
             : "Start of captured text without its end in the path";
}

const char* marker_pairing::unpaired_end_message(marker_kind_t kind) {
  return kind == RULE_MARKER
             ? "End of a factory-rule reference without its start in the path"
             : "End of captured text without its start in the path";
}

}  // namespace runtime_internal

}  // namespace wexanlu
