// Fuzzes the stored-form reader with arbitrary bytes; a transducer that it
// accepts is written back out and read again, and searched with one
// sentence, so that an accepted but inconsistent transducer is found too.
#include <cstdint>
#include <sstream>
#include <string>

#include "fst_cmp.h"
#include "fst_group.h"
#include "fuzz_support.h"
#include "parser.h"
#include "wexanluapi/error_handling.h"

using namespace wexanlu;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_openfst();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    std::istringstream in(bytes);
    auto group = std::make_shared<fst_group>("handle:fuzz", in);
    std::ostringstream out;
    group->dump_fst_to_stream(out);
    std::istringstream again(out.str());
    fst_cmp::load_fst_from_stream(again);
    parser p(group, parsing_params_t());
    std::ostringstream json;
    p.parse_sentence("ab c")->get_json_result(json, true);
  } catch (base_exception&) {
  }
  return 0;
}
