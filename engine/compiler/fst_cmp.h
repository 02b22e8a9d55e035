// The compile road of one rule set, and the stored form of grammars.
//
//   fst_cmp cmp;
//   cmp.set_parameters(params);
//   cmp.compile_from_string(text, "/rules/main.rule");
//   std::shared_ptr<fst::StdVectorFst> grammar = cmp.get_open_fst();
//
// compile_from_* runs the compiler driver, the vocabulary and the
// rule-to-edge compiler and keeps the edges; get_open_fst builds the
// transducer from them (start 0, final 1, arcs in edge order), sorts its
// arcs by input label and optimises it.  One object serves one compile on
// one thread.  Compile errors pass through unchanged; OpenFst failures are
// fst_exception naming the step.
//
// Stored form (files and byte buffers): OpenFst's binary VectorFst with
// both symbol tables, arcs sorted by input label, the rule parameters as the
// input table's name, and the version stamp "1.0.0" under input key
// 999999999.  Writers add the stamp and always take it out again; readers
// require it and take it out, so a grammar in memory never holds it.
#ifndef WEXANLU_COMPILER_FST_CMP_H
#define WEXANLU_COMPILER_FST_CMP_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fst/fst-decl.h>

#include "edge.h"
#include "vocab.h"
#include "wexanluapi/parameters.h"

namespace wexanlu {

struct file_arguments_t {
  std::string rule_file;      // rule file to compile
  std::string fst_file;       // transducer file or text form to write
  std::string isymbols_file;  // text file of the input symbols
  std::string osymbols_file;  // text file of the output symbols
};

// The largest transducer file or stream that is read, 8 times the largest
// grammar the benchmarks build (132 MB).  A larger file is refused unread,
// with the reader's error for a file it cannot use, and a stream of unknown
// size is read no further than this.
constexpr std::uint64_t FST_FILE_SIZE_CAP = 1024ull * 1024u * 1024u;

class fst_cmp {
 public:
  using fst_ptr = std::shared_ptr<fst::StdVectorFst>;

  fst_cmp();

  void set_parameters(const cmp_params_t& p);

  // Compiles rule text as the file at `path` (absolute, naming a file; the
  // base for included files).
  void compile_from_string(const std::string& text, const std::string& path);
  // Compiles the rule file args.rule_file; io_exception
  // "Could not open for reading: " + path when it cannot be read or is no
  // regular file, rule_syntax_error "Rule text too large: ..." unread when
  // it holds more than MAX_RULE_TEXT_BYTES.
  void compile_from_file(const file_arguments_t& args);
  void compile_from_stream(std::istream& in, const std::string& path);

  vocab& get_vocab() { return vocabulary; }

  // Builds and optimises the transducer of the last compile.
  fst_ptr get_open_fst();
  // The transducer of the last compile as built, arcs sorted by input label,
  // before any optimisation (get_open_fst optimises exactly this).
  fst_ptr build_open_fst();

  // Text form: "from to ilabel olabel weight" per edge, then the final
  // state.
  std::string get_compiled_string_fst();
  void save_compiled_string_fst(const file_arguments_t& args);
  void save_compiled_open_fst(const file_arguments_t& args);

  // --- Stored form --------------------------------------------------------

  // Writes the transducer file at `path`.  The file is written beside the
  // target and renamed over it only when the whole write succeeded, so a
  // failed write leaves an existing file as it was.  `path` must name
  // nothing or a regular file; a symbolic link is followed, and the file it
  // leads to is written (the link stays).  io_exception
  // "Could not open for writing:" + path on any write failure, and for a
  // path that names a folder, a FIFO, a device or a socket, which is left
  // untouched.
  static void save_open_fst(const std::string& path, fst_ptr fst);
  // Writes the same bytes to `out`; io_exception when the stream fails.
  static void dump_fst_to_stream(fst_ptr fst, std::ostream& out);
  // Reads a transducer file; io_exception, fst_exception or bad_format.
  // io_exception "Could not open file for reading:" + path also when the
  // path names no regular file (a folder, a FIFO, a device); "fst error in
  // reading fst file: " + path, unread, for a file larger than
  // FST_FILE_SIZE_CAP or, after its header, for a header whose counts are
  // negative or do not fit in the file.  Running out of memory while
  // reading a file that passed these checks is std::bad_alloc, as anywhere.
  static fst_ptr read_open_fst(const std::string& path);
  // Reads a transducer from a binary stream; "fst error in reading fst
  // from stream" as read_open_fst's errors for a file.
  static fst_ptr load_fst_from_stream(std::istream& in);
  // Requires the stamp "1.0.0" and removes it; bad_format otherwise.
  static void verify_fst_format_version(fst_ptr& fst);
  static void add_wexa_fst_format_version(fst_ptr& fst);

 private:
  cmp_params_t params;
  std::vector<edge_t> edges;
  int final_node = 1;
  int number_of_nodes = 0;
  vocab vocabulary;
  std::unordered_map<std::string, std::string> rule_params;
};

}  // namespace wexanlu

#endif  // WEXANLU_COMPILER_FST_CMP_H
