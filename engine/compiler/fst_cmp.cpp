// Compile road and stored form of grammar transducers.
//
// Writing a file: the bytes go to a new file beside the target, which is
// renamed over the target only when OpenFst reported success and the stream
// was flushed without error; so a failed write (a full disk, a missing
// folder) is reported and never leaves a half-written or emptied file
// behind.  Only a path that names nothing or a regular file is written; a
// symbolic link is followed and the file it leads to is written, so the
// link stays; a folder, a FIFO or a device is refused and left as it was.
// The version stamp is added for the write and taken out again on every
// path, also when the write fails.
//
// Reading: OpenFst trusts the lengths and counts in the stored bytes and the
// target states of arcs.  The bytes are taken from the stream piece by
// piece, and every string length and count is checked against the bytes
// that the stream can still deliver (a file's size, or a seekable stream's
// end) before the bytes it announces are read, so a damaged one is refused
// instead of sizing memory by it, and a large file that is no transducer is
// refused after its header.  A header's state and arc counts must be
// non-negative and fit in the bytes that follow it (OpenFst reads a negative
// state count as "until the data ends").  A file or stream larger than
// FST_FILE_SIZE_CAP is refused before any byte is read.  After the read, the start state and every
// arc's target are checked against the number of states, so a damaged file
// can never lead a search outside the transducer.  A file is read only when
// its path names a regular file (regular_file.h).
#include "fst_cmp.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <utility>
#include <vector>

#include <fst/arcsort.h>
#include <fst/connect.h>
#include <fst/vector-fst.h>

#include "compiler.h"
#include "fst_operations.h"
#include "regular_file.h"
#include "rule_cmp.h"
#include "symbol_codes.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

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

// Pulls the stored bytes of a transducer from a stream the way OpenFst reads
// them, and checks every length and count against the bytes that the stream
// can still deliver before it reads the bytes announced: OpenFst would
// otherwise size a string or a vector from a damaged count before it
// notices the end of the data.  The header comes first, so a file that is
// no vector transducer over the standard arc (its magic number or its two
// type names differ), or whose number of states cannot fit in the bytes
// after the header, is refused after its first few bytes, whatever its
// size.  When the stream's size is unknown, a count is believed only as
// far as the stream delivers bytes, and memory grows with those alone.
class stored_form_reader {
 public:
  // `available`: the bytes the stream holds from where it stands, or -1
  // when it cannot tell.
  stored_form_reader(std::istream& in, int64_t available)
      : in_(in), available_(available) {}

  bool read() {
    int32_t magic, version, flags;
    uint64_t properties;
    int64_t start, states, arcs;
    if (!get(magic) || magic != kFstMagicNumber || !expect_string("vector") ||
        !expect_string(fst::StdArc::Type()) || !get(version) || !get(flags) ||
        !get(properties) || !get(start) || !get(states) || !get(arcs))
      return false;
    // Every writer of a vector transducer knows its counts.  OpenFst would
    // take a negative state count for "read states until the data ends",
    // which on a large file means reading all of it; such a header is
    // refused here, as is a start that names no state.
    if (states < 0 || arcs < 0 || start < fst::kNoStateId ||
        (start != fst::kNoStateId && start >= states))
      return false;
    // The states and arcs follow the symbol tables; each state takes at
    // least its final weight and arc count, each arc its fixed size, so
    // both counts must fit in what is left, now and again after the tables.
    if (!counts_fit(states, arcs)) return false;
    if ((flags & fst::FstHeader::HAS_ISYMBOLS) && !symbol_table_fits()) return false;
    if ((flags & fst::FstHeader::HAS_OSYMBOLS) && !symbol_table_fits()) return false;
    if (!counts_fit(states, arcs)) return false;
    // The states that the header counts will be read: room for them at
    // once (the bytes are there); arcs grow the buffer as they come.
    if (available_ >= 0 && states > 0)
      reserve(pos_ + static_cast<uint64_t>(states * kStateBytes));
    int64_t arcs_read = 0;
    for (int64_t s = 0; s < states; ++s) {
      int64_t state_arcs;
      if (!skip(sizeof(float)) || !get(state_arcs) || state_arcs < 0 ||
          !fits(state_arcs, kArcBytes) || !skip(state_arcs * kArcBytes))
        return false;
      arcs_read += state_arcs;
    }
    // OpenFst's vector writer leaves the arc count 0; one that was given
    // must not promise more arcs than there are (a stream of unknown size
    // could not be held to it before).
    return arcs <= arcs_read;
  }

  // What was read: the stored form, possibly followed by bytes read ahead.
  const std::string& bytes() const { return bytes_; }

 private:
  // FstHeader's magic number, the first four bytes of every transducer.
  static constexpr int32_t kFstMagicNumber = 2125659606;
  static constexpr int64_t kStateBytes = sizeof(float) + sizeof(int64_t);
  static constexpr int64_t kArcBytes = 3 * sizeof(int32_t) + sizeof(float);
  static constexpr std::size_t kChunk = 64 * 1024;

  // The bytes that may still follow the read position.
  // A stream of unknown size is read no further than the size cap.
  int64_t room() const {
    const int64_t end = available_ < 0
                            ? static_cast<int64_t>(FST_FILE_SIZE_CAP)
                            : available_;
    return end - static_cast<int64_t>(pos_);
  }
  bool fits(int64_t count, int64_t unit) const {
    return count >= 0 && count <= room() / unit;
  }
  // Room for `states` states and `arcs` arcs after the read position.
  bool counts_fit(int64_t states, int64_t arcs) const {
    if (!fits(states, kStateBytes)) return false;
    const int64_t left = room() - states * kStateBytes;
    return arcs <= left / kArcBytes;
  }
  void reserve(uint64_t total) {
    try {
      bytes_.reserve(static_cast<std::size_t>(total));
    } catch (std::exception&) {
      // Grown piece by piece instead.
    }
  }
  // Makes the n bytes after the read position available, reading ahead by
  // at most a chunk.
  bool need(int64_t n) {
    if (n < 0 || n > room()) return false;
    const std::size_t want = pos_ + static_cast<std::size_t>(n);
    while (bytes_.size() < want) {
      const std::size_t old = bytes_.size();
      std::size_t chunk = kChunk;
      if (available_ >= 0) {
        const std::size_t left = static_cast<std::size_t>(available_) - old;
        chunk = std::max(want - old, std::min(kChunk, left));
      }
      bytes_.resize(old + chunk);
      in_.read(&bytes_[old], static_cast<std::streamsize>(chunk));
      const std::size_t got = static_cast<std::size_t>(in_.gcount());
      bytes_.resize(old + got);
      if (got == 0) return false;
    }
    return true;
  }
  bool skip(int64_t n) {
    if (!need(n)) return false;
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  template <typename T>
  bool get(T& value) {
    if (!need(sizeof(T))) return false;
    std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool skip_string() {
    int32_t length;
    return get(length) && skip(length);
  }
  bool expect_string(const std::string& expected) {
    int32_t length;
    if (!get(length) || length != static_cast<int32_t>(expected.size()) ||
        !need(length))
      return false;
    const bool same = bytes_.compare(pos_, expected.size(), expected) == 0;
    pos_ += expected.size();
    return same;
  }
  bool symbol_table_fits() {
    int32_t magic;
    int64_t available_key, size;
    if (!get(magic) || !skip_string() || !get(available_key) || !get(size) ||
        !fits(size, sizeof(int32_t) + sizeof(int64_t)))
      return false;
    for (int64_t i = 0; i < size; ++i) {
      int64_t key;
      if (!skip_string() || !get(key)) return false;
    }
    return true;
  }

  std::istream& in_;
  const int64_t available_;
  std::string bytes_;
  std::size_t pos_ = 0;
};

// The bytes the stream holds from where it stands, or -1 when it cannot be
// positioned.  The stream is left where and as it was.
int64_t bytes_left(std::istream& in) {
  const std::ios::iostate state = in.rdstate();
  int64_t left = -1;
  const std::istream::pos_type here = in.tellg();
  if (here != std::istream::pos_type(-1)) {
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.clear(state);
    in.seekg(here);
    if (end != std::istream::pos_type(-1) && end >= here)
      left = static_cast<int64_t>(end - here);
  }
  in.clear(state);
  return left;
}

// A read-only stream over bytes held elsewhere, so that OpenFst reads the
// checked bytes without a copy of them.
class bytes_view_buf : public std::streambuf {
 public:
  explicit bytes_view_buf(const std::string& bytes) {
    char* first = const_cast<char*>(bytes.data());
    setg(first, first, first + bytes.size());
  }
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
  std::unique_ptr<fst::StdVectorFst> f;
  try {
    // A file larger than any grammar is refused before a byte is read.
    const int64_t available = bytes_left(stream);
    if (available > static_cast<int64_t>(FST_FILE_SIZE_CAP)) return nullptr;
    stored_form_reader reader(stream, available);
    if (!reader.read() || stream.bad()) return nullptr;
    bytes_view_buf view(reader.bytes());
    std::istream in(&view);
    fst::FstReadOptions options(source);
    f.reset(fst::StdVectorFst::Read(in, options));
  } catch (const std::bad_alloc&) {
    // Every count was checked against the bytes, so this is memory the
    // process lacks, not a damaged file: reported as such by the caller.
    throw;
  } catch (const std::length_error&) {
    throw;
  } catch (std::exception&) {
    // A read error of the stream: a file that cannot be read, like any
    // other.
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

// The links followed from a saved path before it counts as a loop, as the
// system's own limit on links in a row.
constexpr int MAX_LINKS_FOLLOWED_WHEN_SAVING = 40;

// The path that a link at `link` leads to, relative targets taken from the
// link's folder; false when the link cannot be read.
bool link_target(const std::string& link, std::string& target) {
  std::vector<char> text(256);
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < text.size()) {
      target.assign(text.data(), static_cast<std::size_t>(n));
      break;
    }
    text.resize(text.size() * 2);
  }
  if (target.empty()) return false;
  if (target[0] != '/') {
    const std::size_t slash = link.rfind('/');
    if (slash != std::string::npos) target = link.substr(0, slash + 1) + target;
  }
  return true;
}

// What saving to `path` writes: `path` itself when it names nothing or a
// regular file; when it is a symbolic link, the file that the links lead to
// (which may not exist yet), so that the link stays a link.  False when
// that is anything else (a folder, a FIFO, a device, a socket, a loop of
// links): those are never replaced.  `mode` is the existing file's mode, or
// -1 for a new file.
bool save_target(const std::string& path, std::string& target, int& mode) {
  target = path;
  for (int links = 0; links <= MAX_LINKS_FOLLOWED_WHEN_SAVING; ++links) {
    struct stat info;
    if (::lstat(target.c_str(), &info) != 0) {
      mode = -1;
      return errno == ENOENT;  // a missing folder fails when writing
    }
    if (S_ISREG(info.st_mode)) {
      mode = static_cast<int>(info.st_mode & 07777);
      return true;
    }
    if (!S_ISLNK(info.st_mode)) return false;
    std::string next;
    if (!link_target(target, next)) return false;
    target = next;
  }
  return false;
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

// Writes the file that saving to `path` replaces (save_target) through a
// new file beside it, renamed over it once the write succeeded; the new
// file takes the mode of the one it replaces.
void write_file_atomically(const std::string& path,
                           const fst::StdVectorFst& f) {
  const std::string failure = "Could not open for writing:" + path;
  std::string target;
  int mode;
  if (!save_target(path, target, mode)) throw io_exception(failure);
  std::string tmp;
  const int fd = open_beside(target, tmp);
  if (fd < 0) throw io_exception(failure);
  if (mode >= 0) (void)::fchmod(fd, static_cast<mode_t>(mode));
  ::close(fd);
  bool written;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    written = out.is_open() && f.Write(out, fst::FstWriteOptions(path));
    out.close();
    written = written && !out.fail();
  }
  // The target is looked at once more just before it is replaced, so that
  // only something put in its place while writing could be.
  std::string again;
  int mode_again;
  if (!written || !save_target(target, again, mode_again) || again != target ||
      std::rename(tmp.c_str(), target.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw io_exception(failure);
  }
}

// Lets every arc into a state whose only way on is one ε:ε arc of weight
// One (and which is neither the start nor final) lead straight to where that
// arc goes; the states passed over are left without arcs into them and are
// removed.  The paths, their labels and weights stay exactly as they were.
// Groups nested n deep close with a chain of n such arcs, and epsilon removal
// walks the rest of the chain from every state that enters it: n * n / 2
// steps for an alternative at each level, "(a | (a | (a | ...)))".  After
// the contraction each of them is one arc.  Linear: each state is resolved
// once, chains are followed with path compression, and a cycle of such
// states (which no path can leave) is left as it is.
void contract_epsilon_chains(fst::StdVectorFst& f) {
  using StateId = fst::StdArc::StateId;
  const StateId n = f.NumStates();
  const StateId start = f.Start();
  // next[s]: where the single ε arc of s leads, or s itself.
  std::vector<StateId> next(static_cast<std::size_t>(n));
  for (StateId s = 0; s < n; ++s) {
    next[s] = s;
    if (s == start || f.Final(s) != fst::TropicalWeight::Zero() ||
        f.NumArcs(s) != 1)
      continue;
    fst::ArcIterator<fst::StdVectorFst> arcs(f, s);
    const fst::StdArc& arc = arcs.Value();
    if (arc.ilabel == EPSILON_SYMBOL_CODE && arc.olabel == EPSILON_SYMBOL_CODE &&
        arc.weight == fst::TropicalWeight::One())
      next[s] = arc.nextstate;
  }
  // Resolve each chain to its end once.  0: not yet, 1: on the chain being
  // followed, 2: resolved (next[s] is then the end of its chain).
  std::vector<unsigned char> mark(static_cast<std::size_t>(n), 0);
  std::vector<StateId> chain;
  bool changed = false;
  for (StateId s = 0; s < n; ++s) {
    if (mark[s] != 0) continue;
    StateId x = s;
    while (mark[x] == 0 && next[x] != x) {
      mark[x] = 1;
      chain.push_back(x);
      x = next[x];
    }
    const bool cycle = mark[x] == 1;
    const StateId end = mark[x] == 2 ? next[x] : x;
    for (StateId p : chain) {
      next[p] = cycle ? p : end;
      mark[p] = 2;
    }
    mark[x] = 2;
    chain.clear();
  }
  for (StateId s = 0; s < n; ++s) {
    for (fst::MutableArcIterator<fst::StdVectorFst> arcs(&f, s); !arcs.Done();
         arcs.Next()) {
      fst::StdArc arc = arcs.Value();
      if (next[arc.nextstate] != arc.nextstate) {
        arc.nextstate = next[arc.nextstate];
        arcs.SetValue(arc);
        changed = true;
      }
    }
  }
  if (changed) fst::Connect(&f);
}

}  // namespace

fst_cmp::fst_cmp() = default;

void fst_cmp::set_parameters(const cmp_params_t& p) { params = p; }

void fst_cmp::compile_from_file(const file_arguments_t& args) {
  std::string text;
  if (!read_regular_file(args.rule_file, compiler_internal::max_rule_text_bytes,
                         text)) {
    regular_file_stream in(args.rule_file);
    if (in.is_open()) check_rule_text_size(in.size());  // refused for its size
    throw io_exception("Could not open for reading: " + args.rule_file);
  }
  compile_from_string(text, args.rule_file);
}

void fst_cmp::compile_from_stream(std::istream& in, const std::string& path) {
  // Read no further than one byte past the cap: that refuses the text.
  const std::size_t cap = compiler_internal::max_rule_text_bytes;
  std::string text;
  char chunk[64 * 1024];
  while (text.size() <= cap) {
    const std::size_t want = std::min(sizeof chunk, cap + 1 - text.size());
    const std::streamsize got =
        in.read(chunk, static_cast<std::streamsize>(want)).gcount();
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  if (text.size() > cap)
    throw rule_syntax_error("Rule text too large: more than the limit of " +
                            std::to_string(cap) +
                            " bytes of rule text in one compile");
  compile_from_string(text, path);
}

void fst_cmp::compile_from_string(const std::string& text,
                                  const std::string& path) {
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
  contract_epsilon_chains(*f);
  if (!fst_operations::optimize_for_parsing_generation_in_parts(f.get(), params)) {
    // Refused after large parts were taken apart: the whole grammar as
    // built decides, as it would have without them.
    f.reset();
    f = build_open_fst();
    contract_epsilon_chains(*f);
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

void fst_cmp::save_compiled_string_fst(const file_arguments_t& args) {
  vocabulary.save_input_symbols(args.isymbols_file);
  vocabulary.save_output_symbols(args.osymbols_file);
  std::ofstream out(args.fst_file, std::ios::binary | std::ios::trunc);
  if (!out.is_open())
    throw io_exception("Could not open for writing:" + args.fst_file);
  out << get_compiled_string_fst();
  out.close();
  if (out.fail()) throw io_exception("Could not open for writing:" + args.fst_file);
}

void fst_cmp::save_compiled_open_fst(const file_arguments_t& args) {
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
  // Only a regular file is read: a FIFO, a device or a folder is refused
  // like a missing file, without blocking or reading.
  regular_file_stream in(path);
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

}  // namespace wexanlu
