// A sentence generator: each call yields one sentence of a grammar with its
// meaning, as a result.
//
//   auto g = sentence_generator_base::build_sentence_generator(grammar, true);
//   g->generate_sentence()->get_json_result(std::cout, true);
//
// The random generator takes one weighted random walk per call; the
// thorough generator yields every accepted path in turn.  A generator holds
// its grammar by shared pointer and changes its factory-rule links, so it is
// used by one thread at a time.  Errors are the library's exceptions.
#ifndef WEXANLUAPI_SENTENCE_GENERATOR_BASE_H
#define WEXANLUAPI_SENTENCE_GENERATOR_BASE_H

#include <memory>

#include "wexanluapi/fst_group_base.h"
#include "wexanluapi/result_base.h"

namespace wexanlu {

class sentence_generator_base {
 public:
  virtual std::shared_ptr<result_base> generate_sentence() = 0;

  // Declared after generate_sentence so that it keeps the first slot.
  virtual ~sentence_generator_base() = default;

  // A random generator when `random` is set, else a thorough one.
  static std::shared_ptr<sentence_generator_base> build_sentence_generator(
      std::shared_ptr<fst_group_base> grammar, bool random);
};

}  // namespace wexanlu

#endif  // WEXANLUAPI_SENTENCE_GENERATOR_BASE_H
