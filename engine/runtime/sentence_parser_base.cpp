// The library's entry points for parsers.
#include "wexanluapi/sentence_parser_base.h"

#include "fst_group.h"
#include "parser.h"
#include "parsers_in_parallel.h"
#include "wexanluapi/exceptions.h"
#include "wexanluapi/v8_engine.h"

namespace wexanlu {

namespace {

// Fills in the process's script engine when the options ask for one and
// name none; the caller's record is changed, so the caller sees it too.
void complete_parsing_params(parsing_params_t& params) {
  if (params.use_v8 && params.engine == nullptr)
    params.engine = v8_engine::get_v8_engine();
}

}  // namespace

std::shared_ptr<sentence_parser_base> sentence_parser_base::build_sentence_parser(
    std::shared_ptr<fst_group_base> grammar, parsing_params_t& params) {
  complete_parsing_params(params);
  auto group = std::dynamic_pointer_cast<fst_group>(grammar);
  if (!group)
    throw value_error(std::string("Expecting a compiled grammar to parse with"));
  return std::make_shared<parser>(std::move(group), params);
}

std::shared_ptr<sentence_parser_base> sentence_parser_base::build_sentence_parser(
    const std::vector<std::shared_ptr<fst_group_base>>& grammars,
    parsing_params_t& params) {
  complete_parsing_params(params);
  return std::make_shared<parsers_in_parallel>(grammars, params);
}

}  // namespace wexanlu
