// Writing and merging results.
#include "result.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

#include <Poco/JSON/Stringifier.h>

#include "string_utils.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

// The variables of one entry that are written, by name so that the written
// texts do not depend on the hash map's order.
std::vector<const nl_vars_t::value_type*> written_vars(
    const std::shared_ptr<nl_vars_t>& vars, bool only_exported) {
  std::vector<const nl_vars_t::value_type*> written;
  // A null map yields no variables, so the writers print an empty set of pairs for that entry.
  if (!vars) return written;
  for (const auto& var : *vars)
    if (!only_exported || result::is_export_variable(var.first))
      written.push_back(&var);
  // The sorted pointers point into the caller's map and are valid only while that map lives
  // unchanged.
  std::sort(written.begin(), written.end(),
            [](const nl_vars_t::value_type* a, const nl_vars_t::value_type* b) {
              return a->first < b->first;
            });
  return written;
}

// The plain form of the tab-separated and readable texts: "name":"value"
// pairs separated by a blank, nothing escaped.
void write_plain_vars(std::ostream& out, const std::shared_ptr<nl_vars_t>& vars,
                      bool only_exported) {
  bool first = true;
  for (const auto* var : written_vars(vars, only_exported)) {
    // The separator goes before every pair but the first, so no blank trails the last pair.
    if (!first) out << " ";
    first = false;
    out << "\"" << var->first << "\":\"" << remove_final_space(var->second)
        << "\"";
  }
}

}  // namespace

double result::finite_score(double score) {
  // NaN becomes the lowest finite double and infinities clamp to the finite ends, so every written
  // score is a finite number, which JSON requires.
  if (std::isnan(score)) return -std::numeric_limits<double>::max();
  return std::clamp(score, -std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max());
}

int result::size() const {
  // The entry count comes from the container that the interpretation mode fills: program texts in
  // V8 mode, variable maps otherwise.
  return static_cast<int>(params_.use_v8 ? nl_parses_.size()
                                         : nl_vars_.size());
}

bool result::is_export_variable(const std::string& name) {
  // Only the part after the last dot counts: "a.b._c" is not exported, "a._b.c" is, and an empty
  // name or one ending in a dot is exported.
  const std::string::size_type dot = name.rfind('.');
  const std::string::size_type last = dot == std::string::npos ? 0 : dot + 1;
  return last >= name.size() || name[last] != '_';
}

void result::get_json_result(std::ostream& out, bool only_exported) const {
  out << "[";
  const int n = size();
  for (int i = 0; i < n; ++i) {
    if (i != 0) out << ", ";
    concat_to_json_result(out, only_exported, scores_[i], inputs_[i],
                          indexes_[i], i);
  }
  out << "]";
}

void result::concat_to_json_result(std::ostream& out, bool only_exported,
                                   double score, const std::string& input,
                                   int index, int i) const {
  out << "{\"Input\":";
  // The input passes through remove_final_space and is escaped as a JSON string.
  Poco::JSON::Stringifier::formatString(remove_final_space(input), out);
  out << ", \"NLParse\":";
  if (params_.use_v8) {
    // In V8 mode the entry's text is inserted unquoted and unescaped.
    out << nl_parses_[i];
  } else {
    out << "{";
    bool first = true;
    for (const auto* var : written_vars(nl_vars_[i], only_exported)) {
      if (!first) out << ",";
      first = false;
      // Names and values are escaped here, unlike the plain writers, which quote without escaping.
      Poco::JSON::Stringifier::formatString(var->first, out);
      out << ":";
      Poco::JSON::Stringifier::formatString(remove_final_space(var->second),
                                            out);
    }
    out << "}";
  }
  out << ", \"heuristic_score\":" << finite_score(score)
      << ", \"index\":" << index << "}";
}

void result::get_tsv_result(std::ostream& out, bool only_exported) const {
  // The entry count comes from nl_vars_ rather than size(), so only entries that have a variable
  // map are written.
  for (size_t i = 0; i < nl_vars_.size(); ++i) {
    if (i != 0) out << "\t";
    out << remove_final_space(inputs_[i]) << "\t";
    write_plain_vars(out, nl_vars_[i], only_exported);
    out << " \"heuristic_score\":" << finite_score(scores_[i])
        << " \"index\":" << indexes_[i];
  }
}

void result::get_online_result(std::ostream& out, bool only_exported) const {
  for (size_t i = 0; i < nl_vars_.size(); ++i) {
    out << "--------------------" << std::endl;
    out << "Full Sentence Parse:" << std::endl;
    out << "Input:" << remove_final_space(inputs_[i]) << "\n";
    out << "NLParse:";
    write_plain_vars(out, nl_vars_[i], only_exported);
    out << "\n";
    out << "heuristic_score:" << finite_score(scores_[i])
        << " index:" << indexes_[i] << std::endl
        << std::endl;
  }
}

void result::calculate_max(const std::vector<std::shared_ptr<result>>& lists,
                           const std::vector<int>& positions, int& best,
                           bool& exhausted) {
  // exhausted stays true until some list still has an entry at its position; the first such list
  // becomes best before any comparison, so a stale best is never read.
  exhausted = true;
  for (size_t i = 0; i < lists.size(); ++i) {
    const std::vector<double>& scores = lists[i]->scores_;
    const size_t pos = static_cast<size_t>(positions[i]);
    if (pos >= scores.size()) continue;
    // Only a strictly greater score replaces best, so on a tie the earlier list keeps the lead.
    if (exhausted ||
        scores[pos] > lists[best]->scores_[static_cast<size_t>(positions[best])])
      best = static_cast<int>(i);
    exhausted = false;
  }
}

std::shared_ptr<result> result::concatenate_results(
    const std::vector<std::shared_ptr<result_base>>& results,
    const parsing_params_t& params) {
  auto merged = std::make_shared<result>();
  merged->params_ = params;

  std::vector<std::shared_ptr<result>> lists;
  lists.reserve(results.size());
  for (const auto& one : results) {
    auto as_result = std::dynamic_pointer_cast<result>(one);
    if (!as_result)
      throw value_error("Only results made by the library can be merged");
    // Entries made in the other mode have no text or map of the kind that
    // the merged result keeps.
    const size_t readable = params.use_v8 ? as_result->nl_parses_.size()
                                          : as_result->nl_vars_.size();
    // If the scores and the mode's container differ in size, some entry has no text or map to
    // copy.
    if (readable != as_result->scores_.size())
      throw value_error(
          "Results made in different interpretation modes cannot be merged");
    lists.push_back(std::move(as_result));
  }

  // Merges the lists k ways: each round takes the highest-scoring head among all lists, so the
  // output is descending whenever each input is.
  std::vector<int> positions(lists.size(), 0);
  int best = 0;
  bool exhausted = true;
  for (;;) {
    calculate_max(lists, positions, best, exhausted);
    if (exhausted) break;
    const result& source = *lists[static_cast<size_t>(best)];
    const size_t pos = static_cast<size_t>(positions[static_cast<size_t>(best)]);
    // The entry's index is the position of its source in results.
    merged->indexes_.push_back(best);
    merged->scores_.push_back(source.scores_[pos]);
    merged->inputs_.push_back(source.inputs_[pos]);
    if (params.use_v8)
      merged->nl_parses_.push_back(source.nl_parses_[pos]);
    else
      merged->nl_vars_.push_back(source.nl_vars_[pos]);
    // Only the chosen list advances, so the next round compares its next entry with the other
    // lists' heads.
    ++positions[static_cast<size_t>(best)];
  }
  return merged;
}

}  // namespace wexanlu
