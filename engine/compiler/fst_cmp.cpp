// Compile road and stored form of grammar transducers.
//
// Writing a file: the bytes go to a new file beside the target, which is
// renamed over the target only when OpenFst reported success and the stream
// was flushed without error; so a failed write (a full disk, a missing
// folder) is reported and never leaves a half-written or emptied file
// behind.  The version stamp is added for the write and taken out again on
// every path, also when the write fails.
//
// Reading: OpenFst trusts the lengths and counts in the stored bytes and the
// target states of arcs.  Before the read, every string length and count is
// checked against the bytes that remain, so a damaged one is refused
// instead of sizing memory by it; after the read, the start state and every arc's target are
// checked against the number of states, so a damaged file can never lead a
// search outside the transducer.
#include "fst_cmp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <utility>

#include <fst/arcsort.h>
#include <fst/vector-fst.h>

#include "compiler.h"
#include "fst_operations.h"
#include "rule_cmp.h"
#include "symbol_codes.h"
#include "wexanluapi/exceptions.h"

namespace {

using fst_ptr = fst_cmp::fst_ptr;

bool has_error(const fst::StdVectorFst& f) {
  return f.Properties(fst::kError, false) != 0;
}

void check(const fst::StdVectorFst& f, const char* message) {
  if (has_error(f)) throw fst_exception(std::string(message));
}

double edge_weight(double w, bool probabilities) {
  return probabilities ? -std::log(w) : w;
}

// Walks the stored bytes of a transducer the way OpenFst reads them, and
// checks every length and count against the bytes that remain: OpenFst
// would otherwise size a string or a vector from a damaged count before it
// notices the end of the data.
class stored_form_walker {
 public:
  explicit stored_form_walker(const std::string& bytes) : bytes_(bytes) {}

  bool lengths_fit() {
    int32_t magic, version, flags;
    uint64_t properties;
    int64_t start, states, arcs;
    if (!read(magic) || !skip_string() || !skip_string() || !read(version) ||
        !read(flags) || !read(properties) || !read(start) || !read(states) ||
        !read(arcs))
      return false;
    if ((flags & fst::FstHeader::HAS_ISYMBOLS) && !symbol_table_fits()) return false;
    if ((flags & fst::FstHeader::HAS_OSYMBOLS) && !symbol_table_fits()) return false;
    if (states > 0 && !fits(states, kStateBytes)) return false;
    for (int64_t s = 0; states < 0 ? pos_ < bytes_.size() : s < states; ++s) {
      int64_t state_arcs;
      if (!skip(sizeof(float)) || !read(state_arcs) || state_arcs < 0 ||
          !fits(state_arcs, kArcBytes) || !skip(state_arcs * kArcBytes))
        return false;
    }
    return true;
  }

 private:
  static constexpr int64_t kStateBytes = sizeof(float) + sizeof(int64_t);
  static constexpr int64_t kArcBytes = 3 * sizeof(int32_t) + sizeof(float);

  int64_t remaining() const { return static_cast<int64_t>(bytes_.size() - pos_); }
  bool fits(int64_t count, int64_t unit) const { return count <= remaining() / unit; }
  bool skip(int64_t n) {
    if (n < 0 || n > remaining()) return false;
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  template <typename T>
  bool read(T& value) {
    if (remaining() < static_cast<int64_t>(sizeof(T))) return false;
    std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool skip_string() {
    int32_t length;
    return read(length) && skip(length);
  }
  bool symbol_table_fits() {
    int32_t magic;
    int64_t available_key, size;
    if (!read(magic) || !skip_string() || !read(available_key) || !read(size) ||
        size < 0 || !fits(size, sizeof(int32_t) + sizeof(int64_t)))
      return false;
    for (int64_t i = 0; i < size; ++i) {
      int64_t key;
      if (!skip_string() || !read(key)) return false;
    }
    return true;
  }

  const std::string& bytes_;
  std::size_t pos_ = 0;
};

// True when the start and every arc's target name states of the transducer.
bool states_are_consistent(const fst::StdVectorFst& f) {
  const int64_t n = f.NumStates();
  const int64_t start = f.Start();
  if (n == 0) return start == fst::kNoStateId;
  if (start < 0 || start >= n) return false;
  for (int64_t s = 0; s < n; ++s) {
    for (fst::ArcIterator<fst::StdVectorFst> arcs(f, s); !arcs.Done();
         arcs.Next()) {
      const int64_t target = arcs.Value().nextstate;
      if (target < 0 || target >= n) return false;
    }
  }
  return true;
}

fst::StdVectorFst* read_checked(std::istream& stream,
                                const std::string& source) {
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(stream),
                 std::istreambuf_iterator<char>());
  } catch (std::exception&) {
    return nullptr;  // a folder, or a read error of the device
  }
  if (stream.bad() || !stored_form_walker(bytes).lengths_fit()) return nullptr;
  std::istringstream in(bytes);
  fst::FstReadOptions options(source);
  std::unique_ptr<fst::StdVectorFst> f;
  try {
    f.reset(fst::StdVectorFst::Read(in, options));
  } catch (std::exception&) {
    // A damaged arc count makes the reader reserve more than a vector can
    // hold; that is a file that cannot be read, like any other.
    return nullptr;
  }
  if (f && !has_error(*f) && !states_are_consistent(*f)) return nullptr;
  return f.release();
}

// Adds the stamp, runs `write`, and takes the stamp out again whatever
// happened.
template <typename Write>
void write_stamped(fst_ptr& f, const char* sort_failure, Write write) {
  fst_operations::add_symbol_to_input_table(f.get(), FST_VERSION_SYMBOL,
                                            FST_VERSION_SYMBOL_CODE);
  try {
    fst::ArcSort(f.get(), fst::StdILabelCompare());
    check(*f, sort_failure);
    write();
  } catch (...) {
    try {
      fst_operations::remove_symbol_from_input_table(f.get(),
                                                     FST_VERSION_SYMBOL_CODE);
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  fst_cmp::verify_fst_format_version(f);
}

// A new file beside `path`, opened for writing; its name goes to `tmp`.
int open_beside(const std::string& path, std::string& tmp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = path + ".tmp." + std::to_string(::getpid()) + "." +
          std::to_string(attempt);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void write_file_atomically(const std::string& path,
                           const fst::StdVectorFst& f) {
  const std::string failure = "Could not open for writing:" + path;
  std::string tmp;
  const int fd = open_beside(path, tmp);
  if (fd < 0) throw io_exception(failure);
  ::close(fd);
  bool written;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    written = out.is_open() && f.Write(out, fst::FstWriteOptions(path));
    out.close();
    written = written && !out.fail();
  }
  if (!written || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw io_exception(failure);
  }
}

}  // namespace

fst_cmp::fst_cmp() = default;

void fst_cmp::set_parameters(const cmp_params_t& p) { params = p; }

void fst_cmp::compile_from_string(const std::string& text,
                                  const std::string& path) {
  std::istringstream in(text);
  compile_from_stream(in, path);
}

void fst_cmp::compile_from_file(file_arguments_t& args) {
  std::ifstream in(args.rule_file, std::ios::binary);
  std::string text;
  bool read = in.is_open();
  try {
    if (read) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (std::exception&) {
    read = false;  // a folder
  }
  if (!read || in.bad())
    throw io_exception("Could not open for reading: " + args.rule_file);
  compile_from_string(text, args.rule_file);
}

void fst_cmp::compile_from_stream(std::istream& in, const std::string& path) {
  const std::string text((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  auto driver = std::make_unique<compiler>(params);
  driver->compile(text, path);
  rule_params = driver->get_rule_params();

  vocabulary.set_parameters(params);
  vocabulary.load_elements(driver->get_results());

  rule_cmp edge_compiler(vocabulary.get_rule_list(),
                         2 * static_cast<int>(vocabulary.get_rule_list().size()));
  for (const element_t& element : driver->get_results()) edge_compiler << element;
  // Most elements give one edge, a few two, so the count of elements is a
  // good first size for the edges.  The element lists are done with; a
  // large grammar's take more memory than its edges, so they go before the
  // edges are collected.
  const std::size_t element_count = driver->get_results().size();
  driver.reset();
  edges.clear();
  edges.reserve(element_count);
  edge_t edge;
  while (edge_compiler >> edge) edges.push_back(std::move(edge));
  final_node = edge_compiler.final_node();
  number_of_nodes = edge_compiler.number_of_nodes();
}

fst_cmp::fst_ptr fst_cmp::get_open_fst() {
  fst_ptr f = build_open_fst();
  if (!fst_operations::optimize_for_parsing_generation_in_parts(f.get(), params)) {
    // Refused after large parts were taken apart: the whole grammar as
    // built decides, as it would have without them.
    f.reset();
    f = build_open_fst();
    fst_operations::optimize_for_parsing_generation(f.get(), params);
  }
  check(*f, "Exception after optimizing fst");
  return f;
}

fst_cmp::fst_ptr fst_cmp::build_open_fst() {
  std::shared_ptr<fst::SymbolTable> isymbols =
      vocabulary.get_open_fst_isymbols(rule_params);
  std::shared_ptr<fst::SymbolTable> osymbols = vocabulary.get_open_fst_osymbols();

  auto f = std::make_shared<fst::StdVectorFst>();
  const char* edges_failed = "Exception when setting edges and weights in fst";
  if (number_of_nodes <= final_node) throw fst_exception(std::string(edges_failed));
  f->ReserveStates(number_of_nodes);
  for (int s = 0; s < number_of_nodes; ++s) f->AddState();
  f->SetStart(0);
  f->SetFinal(final_node, fst::TropicalWeight::One());
  for (const edge_t& e : edges) {
    const int64_t ilabel = isymbols->Find(e.ilabel);
    const int64_t olabel = osymbols->Find(e.olabel);
    if (ilabel < 0 || olabel < 0 || e.from < 0 || e.from >= number_of_nodes ||
        e.to < 0 || e.to >= number_of_nodes)
      throw fst_exception(std::string(edges_failed));
    const float weight = static_cast<float>(
        edge_weight(e.weight, params.weights_are_probabilities));
    f->AddArc(e.from, fst::StdArc(static_cast<int>(ilabel),
                                  static_cast<int>(olabel), weight, e.to));
  }
  check(*f, edges_failed);

  f->SetInputSymbols(isymbols.get());
  f->SetOutputSymbols(osymbols.get());
  check(*f, "Exception setting input symbols and output symbols in fst");

  fst::ArcSort(f.get(), fst::StdILabelCompare());
  check(*f, "Exception when sorting fst");
  return f;
}

std::string fst_cmp::get_compiled_string_fst() {
  std::ostringstream out;
  for (const edge_t& e : edges) {
    out << e.from << ' ' << e.to << ' ' << e.ilabel << ' ' << e.olabel << ' '
        << edge_weight(e.weight, params.weights_are_probabilities) << '\n';
  }
  out << final_node << '\n';
  return out.str();
}

void fst_cmp::save_compiled_string_fst(file_arguments_t& args) {
  vocabulary.save_input_symbols(args.isymbols_file);
  vocabulary.save_output_symbols(args.osymbols_file);
  std::ofstream out(args.fst_file, std::ios::binary | std::ios::trunc);
  if (!out.is_open())
    throw io_exception("Could not open for writing:" + args.fst_file);
  out << get_compiled_string_fst();
  out.close();
  if (out.fail()) throw io_exception("Could not open for writing:" + args.fst_file);
}

void fst_cmp::save_compiled_open_fst(file_arguments_t& args) {
  fst_ptr f = get_open_fst();
  if (!f || has_error(*f))
    throw fst_exception(std::string("Exception after get_open_fst"));
  save_open_fst(args.fst_file, f);
}

void fst_cmp::save_open_fst(const std::string& path, fst_ptr f) {
  if (!f)
    throw fst_exception(
        std::string("Exception after sorting fst in side save_open_fst function"));
  write_stamped(f, "Exception after sorting fst in side save_open_fst function",
                [&] { write_file_atomically(path, *f); });
}

void fst_cmp::dump_fst_to_stream(fst_ptr f, std::ostream& out) {
  if (!f) throw fst_exception(std::string("Exception after trying to sort fst"));
  write_stamped(f, "Exception after trying to sort fst", [&] {
    fst::FstWriteOptions options("<unspecifed>", true, true, true, FLAGS_fst_align);
    if (!f->Write(out, options) || !out)
      throw io_exception(std::string("Could not open for writing:<unspecifed>"));
  });
}

fst_cmp::fst_ptr fst_cmp::read_open_fst(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open())
    throw io_exception("Could not open file for reading:" + path);
  std::unique_ptr<fst::StdVectorFst> raw(read_checked(in, path));
  if (!raw) throw io_exception("fst error in reading fst file: " + path);
  if (has_error(*raw))
    throw fst_exception(
        "Exception with non null fst but issues loading from filename: " + path);
  fst_ptr f(raw.release());
  verify_fst_format_version(f);
  return f;
}

fst_cmp::fst_ptr fst_cmp::load_fst_from_stream(std::istream& in) {
  std::unique_ptr<fst::StdVectorFst> raw(read_checked(in, "<unspecified>"));
  if (!raw) throw io_exception(std::string("fst error in reading fst from stream"));
  if (has_error(*raw))
    throw fst_exception(
        std::string("non null fst, but fst error in reading fst from stream"));
  fst_ptr f(raw.release());
  verify_fst_format_version(f);
  return f;
}

void fst_cmp::verify_fst_format_version(fst_ptr& f) {
  const std::string expected = FST_VERSION_SYMBOL;
  std::string found;
  if (f && f->InputSymbols() != nullptr)
    found = f->InputSymbols()->Find(FST_VERSION_SYMBOL_CODE);
  if (found.empty())
    throw bad_format("Expecting fst format version:" + expected +
                     " or higher but the fst did not have a format version in "
                     "it. You probably need to recompile your rules.");
  if (found != expected)
    throw bad_format("Expecting fst format version:" + expected +
                     " or higher but found format:" + found +
                     "You probably need to recompile your rules.");
  fst_operations::remove_symbol_from_input_table(f.get(), FST_VERSION_SYMBOL_CODE);
}

void fst_cmp::add_wexa_fst_format_version(fst_ptr& f) {
  fst_operations::add_symbol_to_input_table(f.get(), FST_VERSION_SYMBOL,
                                            FST_VERSION_SYMBOL_CODE);
}
