// Fuzzes the sentence search and the built-in interpreter with arbitrary
// sentences over a fixed grammar that uses words, weights, captures, NL
// returns, a JavaScript block, wildcards and a factory-rule reference.
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "fst_cache.h"
#include "fst_cmp.h"
#include "fst_group.h"
#include "fuzz_support.h"
#include "parser.h"
#include "wexanluapi/error_handling.h"

using namespace wexanlu;

namespace {

const char* const kGrammar =
    "TopRule = ?please $Action ($Thing | $*) ~0.5;\n"
    "Action = (turn on {action = 'on'}) | (turn off {action = 'off'}) | "
    "(set {% action = 'set'; %});\n"
    "Thing @= lights | the (tv | radio) | $factory:number;\n";
const char* const kNumber = "TopRule = [+(0|1|2|3|4|5|6|7|8|9)] {n = 'digits'};\n";

std::unique_ptr<parser> the_parser;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_openfst();
  char tmpl[] = "/tmp/wexanlu_fuzz_factory_XXXXXX";
  const std::string folder = ::mkdtemp(tmpl);
  cmp_params_t params;
  params.minimize = true;
  fst_cmp number;
  number.set_parameters(params);
  number.compile_from_string(kNumber, "/fuzz/number.rule");
  fst_cmp::save_open_fst(folder + "/number.fst", number.get_open_fst());
  fst_cache::get_fst_cache().set_factory_path(folder);
  auto group = std::make_shared<fst_group>("handle:fuzz", kGrammar, params,
                                           "/fuzz/main.rule");
  the_parser = std::make_unique<parser>(group, parsing_params_t());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string sentence(reinterpret_cast<const char*>(data), size);
  try {
    auto result = the_parser->parse_sentence(sentence);
    std::ostringstream out;
    result->get_json_result(out, true);
    result->get_tsv_result(out, false);
    result->get_online_result(out, false);
  } catch (base_exception&) {
  }
  return 0;
}
