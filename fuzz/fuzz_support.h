// What every fuzz target shares: OpenFst set up for a long-running process,
// and its diagnostics kept off the fuzzer's output.
#ifndef WEXANLU_FUZZ_SUPPORT_H
#define WEXANLU_FUZZ_SUPPORT_H

namespace fuzz_support {

// Makes OpenFst errors non-fatal (a failing step marks its transducer) and
// sends OpenFst's log lines, written to std::cerr, nowhere.  libFuzzer
// reports through C stdio, which this does not touch.
void quiet_openfst();

}  // namespace fuzz_support

#endif  // WEXANLU_FUZZ_SUPPORT_H
