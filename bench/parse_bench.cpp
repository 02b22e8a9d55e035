// Parse throughput of the engine against what an OpenFst user would do.
//
// For generated grammars of 10 to 10,000 rules this measures, on one
// compiled grammar each: the compile time; sentences per second of the
// engine's search with the built-in interpreter, for sentences that match,
// that do not, and that are long (200 words); and, on the same grammar and
// sentences, the OpenFst baseline: compose a linear acceptor of the
// sentence's byte labels with the grammar and take ShortestPath.  Then the
// resident memory of one parser before and after 1,000,000 parses.
//
// Each sentence set is also given as bytes per sentence and bytes per
// second, and each grammar's size as the bytes of its rule text and of its
// compiled transducer, so that the figures compare with harnesses that
// count other units.
//
// Output: a table, then one line with the ratios (engine / baseline).
// Numbers are ratios measured in one run on one machine; they are never
// asserted anywhere.
#include <fst/compose.h>
#include <fst/shortest-path.h>
#include <fst/vector-fst.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fst_cache.h"
#include "fst_group.h"
#include "parser.h"
#include "wexanluapi/fst_group_base.h"
#include "generated_words.h"

using namespace wexanlu;

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::string word(int i) { return generated_word(i); }

// n rules, each two words with an NL return; the top rule is one or more of
// them, so sentences of any length can match.
std::string grammar_text(int rules) {
  std::ostringstream text;
  text << "TopRule = +(";
  for (int i = 0; i < rules; ++i) text << (i ? " | " : "") << "$R" << i;
  text << ");\n";
  for (int i = 0; i < rules; ++i)
    text << "R" << i << " = " << word(i) << " " << word(i + 1) << " {r = '" << i
         << "'};\n";
  return text.str();
}

struct sentence_set {
  const char* name;
  std::vector<std::string> sentences;
};

std::vector<sentence_set> sentences_for(int rules) {
  sentence_set match{"match", {}}, miss{"no match", {}}, longer{"200 words", {}};
  for (int k = 0; k < 20; ++k) {
    const int i = (k * 7919) % rules;
    match.sentences.push_back(word(i) + " " + word(i + 1));
    miss.sentences.push_back(word(i) + " zzz");
    std::string text;
    for (int w = 0; w < 100; ++w) {
      const int j = (i + w * 31) % rules;
      text += (w ? " " : "") + word(j) + " " + word(j + 1);
    }
    longer.sentences.push_back(text);
  }
  return {match, miss, longer};
}

// Sentences per second of `parse` over the set, run for at least `budget`.
template <typename Parse>
double throughput(const std::vector<std::string>& sentences, Parse parse,
                  double budget = 0.5) {
  long count = 0;
  const auto start = clock_type::now();
  do {
    for (const std::string& s : sentences) parse(s);
    count += static_cast<long>(sentences.size());
  } while (seconds_since(start) < budget);
  return count / seconds_since(start);
}

// The OpenFst way: a linear acceptor of the sentence's labels composed with
// the grammar, then the best path.
bool openfst_parse(const fst::StdVectorFst& grammar, const std::string& sentence) {
  fst::StdVectorFst input;
  input.AddState();
  input.SetStart(0);
  int state = 0;
  std::istringstream words(sentence);
  std::string w;
  auto add = [&](unsigned char byte) {
    const int next = input.AddState();
    input.AddArc(state, fst::StdArc(byte + 10, byte + 10, 0, next));
    state = next;
  };
  while (words >> w) {
    for (char c : w) add(static_cast<unsigned char>(c));
    add(' ');
  }
  input.SetFinal(state, fst::TropicalWeight::One());
  fst::StdVectorFst composed, best;
  fst::Compose(input, grammar, &composed);
  fst::ShortestPath(composed, &best);
  return best.NumStates() > 0;
}

// Mean length in bytes of the sentences of a set.
double bytes_per_sentence(const std::vector<std::string>& sentences) {
  double total = 0;
  for (const std::string& s : sentences) total += static_cast<double>(s.size());
  return total / static_cast<double>(sentences.size());
}

// Bytes of the transducer as written to a file.
size_t transducer_bytes(const fst::StdVectorFst& compiled) {
  std::ostringstream file;
  compiled.Write(file, fst::FstWriteOptions("bench"));
  return file.str().size();
}

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  FLAGS_fst_error_fatal = false;
  const long memory_parses = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::printf("cores: %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-7s %-10s %12s %14s %14s %8s %10s %12s %12s\n", "rules",
              "sentences", "compile s", "engine sent/s", "openfst sent/s",
              "ratio", "bytes/sent", "engine kB/s", "openfst kB/s");

  std::vector<double> ratios;
  for (int rules : {10, 100, 1000, 10000}) {
    cmp_params_t params;
    params.minimize = true;
    const std::string uri = "handle:bench" + std::to_string(rules);
    const std::string text = grammar_text(rules);
    const auto compile_start = clock_type::now();
    auto grammar =
        std::make_shared<fst_group>(uri, text, params, "/bench/main.rule");
    const double compile_seconds = seconds_since(compile_start);
    const auto& compiled = *fst_cache::get_fst_cache().get_fst(uri);
    size_t arcs = 0;
    for (int state = 0; state < compiled.NumStates(); ++state)
      arcs += compiled.NumArcs(state);
    std::printf("grammar of %d rules: rule text %zu bytes; transducer %d states, "
                "%zu arcs, %zu bytes\n",
                rules, text.size(), compiled.NumStates(), arcs,
                transducer_bytes(compiled));

    parser engine(grammar, parsing_params_t());
    for (const sentence_set& set : sentences_for(rules)) {
      const double ours = throughput(set.sentences, [&](const std::string& s) {
        std::ostringstream out;
        engine.parse_sentence(s)->get_json_result(out, true);
      });
      const double theirs = throughput(set.sentences, [&](const std::string& s) {
        openfst_parse(compiled, s);
      });
      ratios.push_back(ours / theirs);
      const double bytes = bytes_per_sentence(set.sentences);
      std::printf("%-7d %-10s %12.3f %14.0f %14.0f %8.2f %10.1f %12.0f %12.0f\n",
                  rules, set.name, compile_seconds, ours, theirs, ours / theirs,
                  bytes, ours * bytes / 1000, theirs * bytes / 1000);
    }
  }

  // Memory of one parser over many parses: it must not grow.
  cmp_params_t params;
  params.minimize = true;
  auto small = std::make_shared<fst_group>("handle:memory", grammar_text(10),
                                           params, "/bench/main.rule");
  parser repeated(small, parsing_params_t());
  const std::string sentence = word(3) + " " + word(4);
  for (int i = 0; i < 10000; ++i) repeated.parse_sentence(sentence);
  const long before = resident_kb();
  for (long i = 0; i < memory_parses; ++i) repeated.parse_sentence(sentence);
  const long after = resident_kb();
  std::printf("resident memory: %ld kB after warm-up, %ld kB after %ld more parses\n",
              before, after, memory_parses);

  double low = ratios.front(), high = ratios.front();
  for (double r : ratios) {
    low = std::min(low, r);
    high = std::max(high, r);
  }
  std::printf("ratios engine/openfst (sentences per second): %.2f to %.2f; "
              "memory growth over %ld parses: %ld kB\n",
              low, high, memory_parses, after - before);
  return 0;
}
