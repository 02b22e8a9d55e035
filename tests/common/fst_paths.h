// Test helpers for small hand-built transducers.
//
// make_test_fst builds a StdVectorFst from a list of arcs written with
// symbol texts, giving each text the code that the engine's code plan gives
// it (bytes at byte + 10, "S:" 300, "E:" from 301, "P:" 900, "Q:" from 901,
// "G:" from 1500, "N:" from 2000, the special symbols at 0..6), so the
// result looks like a compiled grammar to the toolkit.
//
// list_fst_paths lists the weighted relation of a small acyclic transducer:
// every accepted path as (input, output, weight), with epsilons dropped and
// labels written as their symbol texts joined by single spaces; paths with
// the same input and output are merged, keeping the lower weight (the
// tropical sum).  Operations that preserve a transducer's relation therefore
// preserve this list, whatever they do to states, arcs and epsilons.
#ifndef WEXANLU_TESTS_COMMON_FST_PATHS_H
#define WEXANLU_TESTS_COMMON_FST_PATHS_H

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fst/vector-fst.h>

struct test_arc_t {
  int from;
  int to;
  std::string input;   // symbol text, "ε" or "" for epsilon
  std::string output;  // symbol text, "ε" or "" for epsilon
  float weight;
};

struct test_fst_spec_t {
  std::vector<test_arc_t> arcs;
  std::vector<std::pair<int, float>> finals;  // state, final weight
  std::string input_table_name;               // rule parameters
};

// State 0 is the start state; states are created up to the highest number
// used.  Both tables start with "ε" (0) and "σ" (1), the output table also
// with "H:" (6), as a compiled grammar's do.
std::unique_ptr<fst::StdVectorFst> make_test_fst(const test_fst_spec_t& spec);

struct fst_path_t {
  std::string input;
  std::string output;
  float weight;
};

bool operator==(const fst_path_t& a, const fst_path_t& b);  // weights +-1/1024
std::ostream& operator<<(std::ostream& out, const fst_path_t& path);
void PrintTo(const fst_path_t& path, std::ostream* out);

// Sorted by (input, output).  Fails the current test (and returns what it
// has) when the transducer has a cycle or more than max_paths paths.
std::vector<fst_path_t> list_fst_paths(const fst::StdVectorFst& fst,
                                       size_t max_paths = 10000);

// Text of a symbol table: "key text" lines in the table's own order, plus
// its name.
std::string describe_symbol_table(const fst::SymbolTable* table);

#endif  // WEXANLU_TESTS_COMMON_FST_PATHS_H
