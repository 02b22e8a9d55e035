// Several grammars parsing one sentence, their results merged.
//
// One parser per grammar, in the order given; the merged result lists the
// entries by descending score, the earlier grammar first on a tie, and an
// entry's "index" is the position of its grammar.  The first parser that
// fails ends the call.  One thread at a time.
#ifndef WEXANLU_RUNTIME_PARSERS_IN_PARALLEL_H
#define WEXANLU_RUNTIME_PARSERS_IN_PARALLEL_H

#include <memory>
#include <string>
#include <vector>

#include "wexanluapi/fst_group_base.h"
#include "wexanluapi/parameters.h"
#include "wexanluapi/sentence_parser_base.h"

namespace wexanlu {

class parsers_in_parallel : public sentence_parser_base {
 public:
  // value_error when `grammars` is empty, holds a null or a foreign group,
  // or max_states is below 1.
  parsers_in_parallel(const std::vector<std::shared_ptr<fst_group_base>>& grammars,
                      const parsing_params_t& params);

  std::shared_ptr<result_base> parse_sentence(const std::string& text) override;

 private:
  std::vector<std::shared_ptr<sentence_parser_base>> parsers;
  parsing_params_t params;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_PARSERS_IN_PARALLEL_H
