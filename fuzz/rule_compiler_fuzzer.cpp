// Fuzzes the rule compiler: scanner, parser, includes, inlining, vocabulary,
// edges, construction and optimisation.
//
// The input is split at the first NUL byte: what comes before is the main
// rule text, what comes after is the text of the included file "inc.rule"
// in the same folder, so "$include:inc.rule:X" references reach real rule
// text.  Library errors are expected outcomes; anything else (a crash, a
// sanitizer report, a leak, a hang past libFuzzer's timeout) is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "fst_cmp.h"
#include "fuzz_support.h"
#include "wexanluapi/error_handling.h"

using namespace wexanlu;

namespace {
std::string folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_openfst();
  char tmpl[] = "/tmp/wexanlu_fuzz_rules_XXXXXX";
  folder = ::mkdtemp(tmpl);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string main_text = input.substr(0, split);
  const std::string included =
      split == std::string::npos ? std::string() : input.substr(split + 1);
  std::ofstream(folder + "/inc.rule", std::ios::binary | std::ios::trunc) << included;

  try {
    fst_cmp cmp;
    cmp_params_t params;
    params.minimize = true;
    cmp.set_parameters(params);
    cmp.compile_from_string(main_text, folder + "/main.rule");
    cmp.get_open_fst();
  } catch (base_exception&) {
  }
  return 0;
}
