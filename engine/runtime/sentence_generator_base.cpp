// The library's entry point for generators.
#include "wexanluapi/sentence_generator_base.h"

#include "fst_group.h"
#include "random_generator.h"
#include "thorough_generator.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

// Returns a random_generator when random is set, otherwise a thorough_generator; both are built on
// the same fst_group.
std::shared_ptr<sentence_generator_base>
sentence_generator_base::build_sentence_generator(
    std::shared_ptr<fst_group_base> grammar, bool random) {
  // The cast gives null when grammar is null or is not an fst_group, so either case ends in
  // value_error rather than a generator.
  auto group = std::dynamic_pointer_cast<fst_group>(grammar);
  if (!group)
    throw value_error(
        std::string("Expecting a compiled grammar to generate from"));
  if (random) return std::make_shared<random_generator>(std::move(group));
  return std::make_shared<thorough_generator>(std::move(group));
}

}  // namespace wexanlu
