/*
 * Builds one parser per compiled grammar, all sharing the given parameters, and for each sentence
 * runs them in grammar order before merging their results by score through
 * result::concatenate_results. An entry's index in the merged result is the position of its
 * grammar.
 */
#include "parsers_in_parallel.h"

#include "fst_group.h"
#include "parser.h"
#include "result.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

parsers_in_parallel::parsers_in_parallel(
    const std::vector<std::shared_ptr<fst_group_base>>& grammars,
    const parsing_params_t& p)
    : params(p) {
  if (grammars.empty())
    throw value_error(std::string(
        "Expecting number of fsts to be greater than zero when creating "
        "parses_in_parallel"));
  for (const auto& grammar : grammars) {
    auto group = std::dynamic_pointer_cast<fst_group>(grammar);
    // A null pointer or a group that is not an fst_group makes the cast yield null, so both are
    // refused here.
    if (!group) throw value_error(std::string("Expecting a compiled grammar to parse with"));
    parsers.push_back(std::make_shared<parser>(group, params));
  }
}

std::shared_ptr<result_base> parsers_in_parallel::parse_sentence(
    const std::string& text) {
  std::vector<std::shared_ptr<result_base>> results;
  results.reserve(parsers.size());
  // Each parser runs to completion in turn, so an exception from one leaves the later grammars
  // unparsed.
  for (const auto& p : parsers) results.push_back(p->parse_sentence(text));
  return result::concatenate_results(results, params);
}

}  // namespace wexanlu
