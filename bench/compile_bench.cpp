// Compile time and peak memory of grammars of several shapes, against what
// an OpenFst user would do to build the same grammar.
//
// Shapes, each over n generated rules "Ri = word word {r = 'i'}" (two words
// and an NL return) or n words:
//   alternation   TopRule = $R0 | ... | $Rn-1;
//   repetition    TopRule = +($R0 | ... | $Rn-1);
//   option        TopRule = x ?($R0 | ... | $Rn-1) y;
//   beside        TopRule = w0 | ... | wn-1 | *a;   (n words; the "*" repeats
//                 the whole alternation)
//   three rules   TopRule = $A | $B | $C; A = a $W; B = b $W; C = c $W;
//                 W = $R0 | ... | $Rn-1;
//   in a row      TopRule = $W $W $W;
//   nested        TopRule = +(x +($R0 | ... | $Rn-1) y);
//
// Ours: the whole compile as the store runs it (rule text to optimised
// transducer, fst_cmp).  OpenFst: the phrases (the rules' bytes, the NL
// return as a marker symbol of its own, as the optimisation sees it) as
// linear transducers, fst::Union of them, the optimisation steps (RmEpsilon,
// Determinize, Minimize, Push with delta 1/1024), then the shape made of
// that union with fst::Concat, fst::Union and fst::Closure, and the
// optimisation steps once more.  Each measurement runs in a child process,
// whose peak resident memory the parent reads when it ends.
//
// Usage: compile_bench [n ...]   (default: 10000; sizes above 10,000 skip
// the shapes that hold three copies of the alternation)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fst/fstlib.h>

#include "fst_cmp.h"
#include "fst_operations.h"
#include "generated_words.h"

using namespace wexanlu;

namespace {

using clock_type = std::chrono::steady_clock;

std::string word(int i) { return generated_word(i); }

std::string alternatives(int n) {
  std::ostringstream text;
  for (int i = 0; i < n; ++i) text << (i ? " | $R" : "$R") << i;
  return text.str();
}

std::string rules(int n) {
  std::ostringstream text;
  for (int i = 0; i < n; ++i)
    text << "R" << i << " = " << word(i) << " " << word(i + 1) << " {r = '" << i << "'};\n";
  return text.str();
}

// --- OpenFst -----------------------------------------------------------------

// Labels as the optimisation sees a compiled grammar: a byte b reads b + 10
// and writes its own output symbol; an NL return reads and writes a marker
// symbol of its own.
constexpr int kOutputBase = 1000;
constexpr int kMarkerBase = 100000;

// A linear transducer of `bytes`, then the marker `marker` (none when < 0).
fst::StdVectorFst phrase(const std::string& bytes, int marker = -1) {
  fst::StdVectorFst f;
  int state = f.AddState();
  f.SetStart(state);
  auto step = [&](int ilabel, int olabel) {
    const int next = f.AddState();
    f.AddArc(state, fst::StdArc(ilabel, olabel, 0, next));
    state = next;
  };
  for (unsigned char b : bytes) step(b + 10, b + 10 + kOutputBase);
  if (marker >= 0) step(kMarkerBase + marker, kMarkerBase + marker);
  f.SetFinal(state, fst::TropicalWeight::One());
  return f;
}

void optimise(fst::StdVectorFst* f) {
  const float delta = fst_operations::delta;
  fst::RmEpsilon(f, true, fst::TropicalWeight::Zero(), fst::kNoStateId, delta);
  fst::StdVectorFst copy(*f);
  fst::DeterminizeOptions<fst::StdArc> options(delta, fst::TropicalWeight::Zero(),
                                               fst::kNoStateId, 0,
                                               fst::DETERMINIZE_FUNCTIONAL);
  fst::Determinize(copy, f, options);
  fst::Minimize(f, static_cast<fst::MutableFst<fst::StdArc>*>(nullptr), delta);
  fst::Push(f, fst::REWEIGHT_TO_INITIAL, delta, false);
}

// The rules' phrases united and optimised; with `words`, the words w0..wn-1
// and "a" instead.
fst::StdVectorFst optimised_union(int n, bool words) {
  std::vector<fst::StdVectorFst> phrases;
  for (int i = 0; i < n; ++i)
    phrases.push_back(words ? phrase(word(i) + " ")
                            : phrase(word(i) + " " + word(i + 1) + " ", i));
  if (words) phrases.push_back(phrase("a "));
  fst::StdVectorFst u = phrases[0];
  std::vector<const fst::StdFst*> others;
  for (std::size_t i = 1; i < phrases.size(); ++i) others.push_back(&phrases[i]);
  fst::Union(&u, others);
  optimise(&u);
  return u;
}

fst::StdVectorFst concat(std::vector<fst::StdVectorFst> parts) {
  fst::StdVectorFst f = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) fst::Concat(&f, parts[i]);
  return f;
}

fst::StdVectorFst openfst_grammar(const std::string& shape, int n) {
  fst::StdVectorFst u = optimised_union(n, shape == "beside");
  fst::StdVectorFst f;
  if (shape == "alternation") {
    return u;
  } else if (shape == "repetition") {
    f = u;
    fst::Closure(&f, fst::CLOSURE_PLUS);
  } else if (shape == "beside") {
    f = u;
    fst::Closure(&f, fst::CLOSURE_STAR);
  } else if (shape == "option") {
    fst::StdVectorFst optional = u;
    fst::Union(&optional, phrase(""));
    f = concat({phrase("x "), optional, phrase("y ")});
  } else if (shape == "three rules") {
    f = concat({phrase("a "), u});
    fst::Union(&f, concat({phrase("b "), u}));
    fst::Union(&f, concat({phrase("c "), u}));
  } else if (shape == "in a row") {
    f = concat({u, u, u});
  } else if (shape == "nested") {
    fst::StdVectorFst inner = u;
    fst::Closure(&inner, fst::CLOSURE_PLUS);
    f = concat({phrase("x "), inner, phrase("y ")});
    fst::Closure(&f, fst::CLOSURE_PLUS);
  }
  optimise(&f);
  return f;
}

// --- the engine ----------------------------------------------------------------

std::string grammar_text(const std::string& shape, int n) {
  std::ostringstream text;
  const std::string w = "W = " + alternatives(n) + ";\n" + rules(n);
  if (shape == "alternation") {
    text << "TopRule = " << alternatives(n) << ";\n" << rules(n);
  } else if (shape == "repetition") {
    text << "TopRule = +(" << alternatives(n) << ");\n" << rules(n);
  } else if (shape == "option") {
    text << "TopRule = x ?(" << alternatives(n) << ") y;\n" << rules(n);
  } else if (shape == "beside") {
    text << "TopRule = ";
    for (int i = 0; i < n; ++i) text << word(i) << " | ";
    text << "*a;\n";
  } else if (shape == "three rules") {
    text << "TopRule = $A | $B | $C;\nA = a $W;\nB = b $W;\nC = c $W;\n" << w;
  } else if (shape == "in a row") {
    text << "TopRule = $W $W $W;\n" << w;
  } else if (shape == "nested") {
    text << "TopRule = +(x +(" << alternatives(n) << ") y);\n" << rules(n);
  }
  return text.str();
}

struct measure_t {
  double seconds = -1;
  long peak_mb = -1;
  long states = -1;
};

// Runs `work` in a child process; its seconds and states come back through
// a pipe, its peak resident memory from wait4.
measure_t in_child(const std::function<long()>& work) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const auto start = clock_type::now();
    const long states = work();
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%.6f %ld\n", seconds, states);
    if (write(channel[1], line, length) != length) _exit(2);
    _exit(0);
  }
  close(channel[1]);
  measure_t m;
  char line[64] = {0};
  const ssize_t got = read(channel[0], line, sizeof line - 1);
  close(channel[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  if (got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      std::sscanf(line, "%lf %ld", &m.seconds, &m.states) == 2)
    m.peak_mb = usage.ru_maxrss / 1024;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  FLAGS_fst_error_fatal = false;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.push_back(10000);
  const char* shapes[] = {"alternation", "repetition",  "option", "beside",
                          "three rules", "in a row", "nested"};

  std::printf("cores: %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-12s %7s %9s %10s %8s %11s %8s %7s %8s\n", "shape", "rules", "bytes",
              "compile s", "peak MB", "openfst s", "peak MB", "ratio", "states");
  double worst_ratio = 0;
  long worst_peak = 0;
  for (int n : sizes) {
    for (const std::string shape : shapes) {
      if (n > 10000 && (shape == "three rules" || shape == "in a row")) continue;
      const std::string text = grammar_text(shape, n);
      const measure_t ours = in_child([&] {
        fst_cmp cmp;
        cmp_params_t params;
        params.minimize = true;
        cmp.set_parameters(params);
        cmp.compile_from_string(text, "/bench/main.rule");
        return static_cast<long>(cmp.get_open_fst()->NumStates());
      });
      const measure_t theirs = in_child(
          [&] { return static_cast<long>(openfst_grammar(shape, n).NumStates()); });
      const double ratio = ours.seconds / theirs.seconds;
      std::printf("%-12s %7d %9zu %10.2f %8ld %11.2f %8ld %7.2f %8ld\n", shape.c_str(), n,
                  text.size(), ours.seconds, ours.peak_mb, theirs.seconds, theirs.peak_mb,
                  ratio, ours.states);
      std::fflush(stdout);
      if (n == 10000) {
        worst_ratio = std::max(worst_ratio, ratio);
        worst_peak = std::max(worst_peak, ours.peak_mb);
      }
    }
  }
  if (worst_ratio > 0)
    std::printf("compile at 10000 rules, every shape: at most %.2f x OpenFst's time, "
                "peak memory at most %ld MB\n",
                worst_ratio, worst_peak);
  return 0;
}
