// A sentence parser: one sentence in, a result out.
//
//   std::shared_ptr<result_base> r = parser->parse_sentence("what time is it");
//   r->get_json_result(std::cout, true);
//
// A parser holds its grammars by shared pointer and may parse any number of
// sentences, one after another.  Parsing changes the grammars' factory-rule
// links, so a parser (and every parser sharing its grammars) is used by one
// thread at a time.  Errors are thrown as the library's exceptions
// (exceptions.h); a parse that throws returns nothing.
#ifndef WEXANLUAPI_SENTENCE_PARSER_BASE_H
#define WEXANLUAPI_SENTENCE_PARSER_BASE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "wexanluapi/fst_group_base.h"
#include "wexanluapi/parameters.h"
#include "wexanluapi/result_base.h"

namespace wexanlu {

// The longest sentence, in bytes, that parse_sentence accepts; a longer one
// is refused with value_error before anything is searched.  Every byte of a
// sentence costs the search's record of explored arcs and, when it is
// captured, about fifty bytes of the meaning's JavaScript program, so a
// parse at the limit stays within about a hundred megabytes and half a
// second.  A sentence is an utterance, not a document.
constexpr std::size_t MAX_SENTENCE_BYTES = 16384;

class sentence_parser_base {
 public:
  // The result of the sentence; never null.  value_error for a sentence
  // longer than MAX_SENTENCE_BYTES.
  virtual std::shared_ptr<result_base> parse_sentence(const std::string& text) = 0;

  // Declared after parse_sentence so that it keeps the first slot.
  virtual ~sentence_parser_base() = default;

  // A parser over one grammar, or over several whose results are merged by
  // score.  `params` is written: when params.use_v8 is set and
  // params.engine is null, the process's script engine is filled into the
  // caller's record first.  value_error for an empty list or max_states
  // below 1.
  static std::shared_ptr<sentence_parser_base> build_sentence_parser(
      std::shared_ptr<fst_group_base> grammar, parsing_params_t& params);
  static std::shared_ptr<sentence_parser_base> build_sentence_parser(
      const std::vector<std::shared_ptr<fst_group_base>>& grammars,
      parsing_params_t& params);
};

}  // namespace wexanlu

#endif  // WEXANLUAPI_SENTENCE_PARSER_BASE_H
