#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <fst/const-fst.h>
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "compile_rules.h"
#include "error_of.h"
#include "fst_log_capture.h"
#include "fst_cmp.h"
#include "symbol_codes.h"
#include "temp_folder.h"
#include "vocab.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return std::string((std::istreambuf_iterator<char>(in)),
                       std::istreambuf_iterator<char>());
  } catch (std::exception&) {
    return "";  // a folder
  }
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Everything that identifies a transducer: states, arcs, finals, symbols.
std::string describe(const fst::StdVectorFst& f) {
  std::ostringstream out;
  out << "start " << f.Start() << "\n";
  for (fst::StateIterator<fst::StdVectorFst> s(f); !s.Done(); s.Next()) {
    out << s.Value() << " final " << f.Final(s.Value()) << ":";
    for (fst::ArcIterator<fst::StdVectorFst> a(f, s.Value()); !a.Done(); a.Next())
      out << " " << a.Value().ilabel << "/" << a.Value().olabel << "/"
          << a.Value().weight << "->" << a.Value().nextstate;
    out << "\n";
  }
  for (const fst::SymbolTable* table : {f.InputSymbols(), f.OutputSymbols()}) {
    out << "table '" << table->Name() << "':";
    std::map<int64_t, std::string> by_key;
    for (int64_t i = 0; i < table->NumSymbols(); ++i) {
      const int64_t key = table->GetNthKey(i);
      by_key[key] = table->Find(key);
    }
    for (const auto& symbol : by_key) out << " " << symbol.first << "=" << symbol.second;
    out << "\n";
  }
  return out.str();
}

bool has_stamp(const fst::StdVectorFst& f) {
  return !f.InputSymbols()->Find(FST_VERSION_SYMBOL_CODE).empty();
}

TEST(FstCmp, TextFormOfACompiledRule) {
  fst_cmp cmp;
  cmp.compile_from_string("TopRule = a;", "/r/main.rule");
  EXPECT_EQ(cmp.get_compiled_string_fst(),
            "0 3 \xCE\xB5 \xCE\xB5 0\n3 5 \xCE\xB5 \xCE\xB5 0\n5 6 a C:a 0\n"
            "6 4 \xCE\xB5 \xCE\xB5 0\n4 7   C:  0\n7 2 \xCE\xB5 \xCE\xB5 0\n"
            "2 1 \xCE\xB5 \xCE\xB5 0\n1\n");

  temp_folder folder;
  file_arguments_t args;
  args.fst_file = folder.path("g.txt");
  args.isymbols_file = folder.path("g.isyms");
  args.osymbols_file = folder.path("g.osyms");
  cmp.save_compiled_string_fst(args);
  EXPECT_EQ(read_bytes(args.fst_file), cmp.get_compiled_string_fst());
  EXPECT_NE(read_bytes(args.isymbols_file).find("a 107\n"), std::string::npos);
  EXPECT_NE(read_bytes(args.osymbols_file).find("C:a 107\n"), std::string::npos);

  args.fst_file = folder.path("missing/g.txt");
  EXPECT_EQ(error_of([&] { cmp.save_compiled_string_fst(args); }),
            io_exception("Could not open for writing:" + args.fst_file).what());
}

TEST(FstCmp, RuleParametersNameTheInputTable) {
  std::unordered_map<std::string, std::string> params;
  std::string name = compile_rules("!lang = en;\n!unit = km;\nTopRule = a;")
                         ->InputSymbols()->Name();
  vocab::string_to_rule_params(name, params);
  EXPECT_EQ(params, (std::unordered_map<std::string, std::string>{
                        {"lang", "en"}, {"unit", "km"}}));
  EXPECT_EQ(compile_rules("TopRule = a;")->InputSymbols()->Name(), "");
}

TEST(FstCmp, CompiledGrammarIsOptimisedAndSorted) {
  const fst_cmp::fst_ptr f = compile_rules("TopRule = a b | a c;");
  // Determinised: one arc leaves the start for "a".
  int start_arcs = 0;
  for (fst::ArcIterator<fst::StdVectorFst> a(*f, f->Start()); !a.Done(); a.Next())
    ++start_arcs;
  EXPECT_EQ(start_arcs, 1);
  EXPECT_TRUE(f->Properties(fst::kILabelSorted, true) & fst::kILabelSorted);
  EXPECT_FALSE(has_stamp(*f));
}

TEST(FstCmp, CompileFromFile) {
  temp_folder folder;
  file_arguments_t args;
  args.rule_file = folder.path("absent.rule");
  fst_cmp missing;
  EXPECT_EQ(error_of([&] { missing.compile_from_file(args); }),
            io_exception("Could not open for reading: " + args.rule_file).what());
  args.rule_file = folder.path("");
  EXPECT_EQ(error_of([&] { missing.compile_from_file(args); }),
            io_exception("Could not open for reading: " + args.rule_file).what());

  args.rule_file = folder.path("main.rule");
  write_bytes(args.rule_file, "TopRule = a | b;\n");
  fst_cmp from_file, from_string;
  from_file.compile_from_file(args);
  from_string.compile_from_string("TopRule = a | b;\n", args.rule_file);
  EXPECT_EQ(from_file.get_compiled_string_fst(),
            from_string.get_compiled_string_fst());

  args.fst_file = folder.path("main.fst");
  from_file.save_compiled_open_fst(args);
  EXPECT_EQ(describe(*fst_cmp::read_open_fst(args.fst_file)),
            describe(*from_string.get_open_fst()));
}

TEST(FstFiles, SavedAndDumpedBytesReadBackUnchanged) {
  temp_folder folder;
  const fst_cmp::fst_ptr f =
      compile_rules("!lang = en;\nTopRule = hi {x = 'y'} | $factory:dates;");
  const std::string before = describe(*f);

  const std::string path = folder.path("g.fst");
  fst_cmp::save_open_fst(path, f);
  EXPECT_EQ(describe(*f), before);  // no stamp left in memory

  std::ostringstream dumped;
  fst_cmp::dump_fst_to_stream(f, dumped);
  EXPECT_EQ(describe(*f), before);
  EXPECT_EQ(dumped.str(), read_bytes(path));

  const fst_cmp::fst_ptr from_file = fst_cmp::read_open_fst(path);
  std::istringstream in(dumped.str());
  const fst_cmp::fst_ptr from_stream = fst_cmp::load_fst_from_stream(in);
  EXPECT_EQ(describe(*from_file), before);
  EXPECT_EQ(describe(*from_stream), before);
  EXPECT_FALSE(has_stamp(*from_file));
}

TEST(FstFiles, ReadersRefuseWhatTheyCannotUse) {
  temp_folder folder;
  const fst_cmp::fst_ptr f = compile_rules("TopRule = a;");

  // Written by OpenFst alone: no stamp.
  const std::string unstamped = folder.path("unstamped.fst");
  f->Write(unstamped);
  // A stamp that names no version.
  fst::StdVectorFst odd(*f);
  fst::SymbolTable odd_symbols(*f->InputSymbols());
  odd_symbols.AddSymbol("abc", FST_VERSION_SYMBOL_CODE);
  odd.SetInputSymbols(&odd_symbols);
  const std::string odd_stamp = folder.path("odd.fst");
  odd.Write(odd_stamp);
  // Another transducer type.
  std::ostringstream const_bytes;
  fst::StdConstFst(*f).Write(const_bytes, fst::FstWriteOptions("x"));

  const std::string missing = folder.path("missing.fst");
  struct refusal {
    const char* name;
    std::function<void()> read;
    std::string expected;
  };
  const std::vector<refusal> cases = {
      {"no stamp", [&] { fst_cmp::read_open_fst(unstamped); },
       bad_format(std::string(
           "Expecting fst format version:1.0.0 or higher but the fst did not "
           "have a format version in it. You probably need to recompile your "
           "rules.")).what()},
      {"stamp abc", [&] { fst_cmp::read_open_fst(odd_stamp); },
       bad_format(std::string(
           "Expecting fst format version:1.0.0 or higher but found "
           "format:abcYou probably need to recompile your rules.")).what()},
      {"const fst in a stream",
       [&] {
         std::istringstream in(const_bytes.str());
         fst_cmp::load_fst_from_stream(in);
       },
       io_exception(std::string("fst error in reading fst from stream")).what()},
      {"missing file", [&] { fst_cmp::read_open_fst(missing); },
       io_exception("Could not open file for reading:" + missing).what()},
      {"folder to write into is missing",
       [&] { fst_cmp::save_open_fst(folder.path("no/such/g.fst"), f); },
       io_exception("Could not open for writing:" + folder.path("no/such/g.fst"))
           .what()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.read), c.expected);
  }
  EXPECT_FALSE(has_stamp(*f));  // the failed save took its stamp out again
}

TEST(FstFiles, DamagedBytesAreRefusedCleanly) {
  temp_folder folder;
  std::ostringstream good;
  fst_cmp::dump_fst_to_stream(compile_rules("TopRule = ab | cd {x = 'y'};"), good);
  const std::string bytes = good.str();

  std::vector<std::pair<std::string, std::string>> damaged;
  for (std::size_t length : {std::size_t(0), std::size_t(3), bytes.size() / 4,
                             bytes.size() / 2, bytes.size() - 1})
    damaged.emplace_back("cut at " + std::to_string(length), bytes.substr(0, length));
  // Flip every byte in turn: lengths, counts, keys, labels and targets.
  for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
    std::string flipped = bytes;
    flipped[pos] = static_cast<char>(flipped[pos] ^ 0x7F);
    damaged.emplace_back("flipped at " + std::to_string(pos), flipped);
  }
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.first);
    std::istringstream in(d.second);
    fst_log_capture log;
    try {
      const fst_cmp::fst_ptr f = fst_cmp::load_fst_from_stream(in);
      // A flip that leaves a usable transducer must still be consistent.
      for (fst::StateIterator<fst::StdVectorFst> s(*f); !s.Done(); s.Next())
        for (fst::ArcIterator<fst::StdVectorFst> a(*f, s.Value()); !a.Done(); a.Next())
          EXPECT_LT(a.Value().nextstate, f->NumStates());
    } catch (base_exception&) {
    }
  }
}

TEST(FstFiles, FailedWriteKeepsTheOldFile) {
  temp_folder folder;
  const std::string path = folder.path("g.fst");
  write_bytes(path, "old");
  const fst_cmp::fst_ptr f = compile_rules("TopRule = hello world;");
  const std::string before = describe(*f);

  // Files may not grow past 64 bytes: the write of the grammar fails.
  struct rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 64;
  ::setrlimit(RLIMIT_FSIZE, &small);
  fst_log_capture log;
  const std::string error = error_of([&] { fst_cmp::save_open_fst(path, f); });
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, SIG_DFL);

  EXPECT_EQ(error, io_exception("Could not open for writing:" + path).what()) << log.text();
  EXPECT_NE(log.text().find("Write failed"), std::string::npos) << log.text();
  EXPECT_EQ(read_bytes(path), "old");
  EXPECT_EQ(describe(*f), before);
  EXPECT_EQ(std::system(("test -z \"$(ls '" + folder.path("") + "' | grep tmp)\"").c_str()), 0);
}

}  // namespace

namespace {

TEST(FstFiles, SavingWhatWasReadGivesTheSameBytes) {
  temp_folder folder;
  const std::string first = folder.path("first.fst");
  const std::string second = folder.path("second.fst");
  fst_cmp::save_open_fst(first, compile_rules("!lang = en;\n!region = us;\n"
                                        "TopRule = hi {x = 'y'} | $factory:f;"));
  fst_cmp::save_open_fst(second, fst_cmp::read_open_fst(first));
  EXPECT_EQ(read_bytes(first), read_bytes(second));
}

TEST(FstFiles, DamagedFilesAreRefusedWithTheirError) {
  temp_folder folder;
  const fst_cmp::fst_ptr f = compile_rules("TopRule = ab {x = 'y'};");
  const std::string good_path = folder.path("good.fst");
  fst_cmp::save_open_fst(good_path, f);
  const std::string good = read_bytes(good_path);

  // Stamped like a real file, but one arc leads to a state that does not
  // exist.
  fst::StdVectorFst outside(*f);
  outside.AddArc(outside.Start(), fst::StdArc(107, 107, 0, 99));
  fst::SymbolTable stamped(*f->InputSymbols());
  stamped.AddSymbol(FST_VERSION_SYMBOL, FST_VERSION_SYMBOL_CODE);
  outside.SetInputSymbols(&stamped);
  outside.Write(folder.path("outside.fst"));

  // No symbol tables at all.
  fst::StdVectorFst bare(*f);
  bare.SetInputSymbols(nullptr);
  bare.SetOutputSymbols(nullptr);
  bare.Write(folder.path("bare.fst"));

  std::string bad_magic = good;
  bad_magic[0] = static_cast<char>(bad_magic[0] ^ 0x55);
  write_bytes(folder.path("bad_magic.fst"), bad_magic);
  write_bytes(folder.path("truncated.fst"), good.substr(0, good.size() - 5));
  ::mkdir(folder.path("a_folder.fst").c_str(), 0700);

  const std::string no_version =
      bad_format(std::string("Expecting fst format version:1.0.0 or higher but the fst "
                             "did not have a format version in it. You probably need "
                             "to recompile your rules.")).what();
  struct damaged_case {
    const char* file;
    std::string expected;
  };
  const std::vector<damaged_case> cases = {
      {"outside.fst", io_exception("fst error in reading fst file: " +
                                   folder.path("outside.fst")).what()},
      {"bare.fst", no_version},
      {"bad_magic.fst", io_exception("fst error in reading fst file: " +
                                     folder.path("bad_magic.fst")).what()},
      {"truncated.fst", io_exception("fst error in reading fst file: " +
                                     folder.path("truncated.fst")).what()},
      {"a_folder.fst", io_exception("Could not open file for reading:" +
                                    folder.path("a_folder.fst")).what()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fst_log_capture log;
    EXPECT_EQ(error_of([&] { fst_cmp::read_open_fst(folder.path(c.file)); }),
              c.expected)
        << log.text();
    std::istringstream in(read_bytes(folder.path(c.file)));
    const std::string from_stream = error_of([&] { fst_cmp::load_fst_from_stream(in); });
    EXPECT_NE(from_stream, "");
  }

  // A folder in the way of the target: the write is refused.
  EXPECT_EQ(error_of([&] { fst_cmp::save_open_fst(folder.path("a_folder.fst"), f); }),
            io_exception("Could not open for writing:" + folder.path("a_folder.fst"))
                .what());
  EXPECT_FALSE(has_stamp(*f));
}

}  // namespace

namespace {

// A stream that cannot be positioned, so its size is unknown to the reader.
class unpositioned_buf : public std::streambuf {
 public:
  explicit unpositioned_buf(std::string bytes) : bytes_(std::move(bytes)) {
    setg(&bytes_[0], &bytes_[0], &bytes_[0] + bytes_.size());
  }

 private:
  std::string bytes_;
};

// Without a size to check counts against, a count is believed only as far
// as the stream delivers bytes: a header that promises more states than
// follow is refused at the stream's end, and a good transducer is read.
TEST(FstFiles, StreamsOfUnknownSizeAreReadAsFarAsTheyGo) {
  std::ostringstream out;
  const fst_cmp::fst_ptr f = compile_rules("TopRule = ab | cd {x = 'y'};");
  fst_cmp::dump_fst_to_stream(f, out);
  const std::string good = out.str();

  unpositioned_buf good_buf(good);
  std::istream good_in(&good_buf);
  EXPECT_EQ(good_in.tellg(), std::istream::pos_type(-1));
  EXPECT_EQ(describe(*fst_cmp::load_fst_from_stream(good_in)), describe(*f));

  // The state count sits after the header's magic number, two type names,
  // version, flags, properties and start state.
  const std::size_t states_at = 4 + (4 + 6) + (4 + 8) + 4 + 4 + 8 + 8;
  std::string many_states = good;
  const int64_t huge = int64_t(1) << 40;
  std::memcpy(&many_states[states_at], &huge, sizeof huge);
  for (const bool positioned : {true, false}) {
    SCOPED_TRACE(positioned ? "positioned" : "unpositioned");
    unpositioned_buf buf(many_states);
    std::istringstream seekable(many_states);
    std::istream unseekable(&buf);
    std::istream& in = positioned ? static_cast<std::istream&>(seekable) : unseekable;
    EXPECT_EQ(error_of([&] { fst_cmp::load_fst_from_stream(in); }),
              io_exception(std::string("fst error in reading fst from stream")).what());
  }
}

}  // namespace

namespace {

void set_int64_at(std::string& bytes, std::size_t at, int64_t value) {
  std::memcpy(&bytes[at], &value, sizeof value);
}

// A header's counts against the bytes that follow it.  The counts sit after
// the magic number, the two type names, version, flags and properties: the
// start state, the state count, the arc count.  Every state takes at least
// its final weight and arc count (12 bytes), every arc 16 bytes, so a count
// the rest of the file cannot hold is refused before the states are read,
// and a negative one (OpenFst's "read until the data ends") always.  Each
// damaged form is given as a file, as a stream that can tell its size and
// as one that cannot.
TEST(FstFiles, HeadersWhoseCountsDoNotFitAreRefused) {
  temp_folder folder;
  const fst_cmp::fst_ptr f = compile_rules("TopRule = ab | cd {x = 'y'};");
  const std::string good_path = folder.path("good.fst");
  fst_cmp::save_open_fst(good_path, f);
  const std::string good = read_bytes(good_path);

  const std::size_t start_at = 4 + (4 + 6) + (4 + 8) + 4 + 4 + 8;
  const std::size_t states_at = start_at + 8;
  const std::size_t arcs_at = states_at + 8;
  int64_t states = 0, arcs = 0;
  std::memcpy(&states, &good[states_at], sizeof states);
  std::memcpy(&arcs, &good[arcs_at], sizeof arcs);
  ASSERT_EQ(states, f->NumStates());
  ASSERT_EQ(arcs, 0) << "OpenFst writes no arc count for a vector transducer";
  int64_t total_arcs = 0;
  for (int64_t s = 0; s < f->NumStates(); ++s) total_arcs += f->NumArcs(s);
  // The bytes of the states and arcs, at the end of the file.
  const int64_t body = states * 12 + total_arcs * 16;

  const auto with = [&](std::size_t at, int64_t value) {
    std::string bytes = good;
    set_int64_at(bytes, at, value);
    return bytes;
  };
  struct header_case {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  const std::vector<header_case> cases = {
      {"as written", good, true},
      {"arc count equal to the arcs", with(arcs_at, total_arcs), true},
      {"arc count one more than the rest holds", with(arcs_at, total_arcs + 1), false},
      {"arc count -1", with(arcs_at, -1), false},
      {"state count -1", with(states_at, -1), false},
      {"state count -1, zeros after the states",
       with(states_at, -1) + std::string(1 << 16, '\0'), false},
      {"state count -2", with(states_at, -2), false},
      {"state count INT64_MIN", with(states_at, std::numeric_limits<int64_t>::min()), false},
      {"state count INT64_MAX", with(states_at, std::numeric_limits<int64_t>::max()), false},
      {"state count one more than the rest holds", with(states_at, body / 12 + 1), false},
      {"state count one more than written", with(states_at, states + 1), false},
      {"start -2", with(start_at, -2), false},
      {"start at the state count", with(start_at, states), false},
      {"cut in the header", good.substr(0, states_at + 4), false},
      {"cut in the symbol tables", good.substr(0, arcs_at + 40), false},
      {"cut in the states", good.substr(0, good.size() - 5), false},
  };
  const std::string stream_error =
      io_exception(std::string("fst error in reading fst from stream")).what();
  for (const header_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.path("damaged.fst");
    write_bytes(path, c.bytes);
    fst_log_capture log;
    const std::string file_error = error_of([&] {
      EXPECT_EQ(describe(*fst_cmp::read_open_fst(path)), describe(*f));
    });
    EXPECT_EQ(file_error, c.accepted ? ""
                                     : io_exception("fst error in reading fst file: " + path)
                                           .what());
    std::istringstream seekable(c.bytes);
    unpositioned_buf buf(c.bytes);
    std::istream unseekable(&buf);
    for (std::istream* in : {static_cast<std::istream*>(&seekable), &unseekable}) {
      EXPECT_EQ(error_of([&] { fst_cmp::load_fst_from_stream(*in); }),
                c.accepted ? "" : stream_error);
    }
  }
}

// A file larger than FST_FILE_SIZE_CAP is refused with the reader's error
// before anything is read: the transducer at its head is never looked at.
TEST(FstFiles, FilesAboveTheSizeCapAreRefusedUnread) {
  temp_folder folder;
  const std::string path = folder.path("large.fst");
  fst_cmp::save_open_fst(path, compile_rules("TopRule = a;"));
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(FST_FILE_SIZE_CAP)), 0);
  EXPECT_EQ(error_of([&] { fst_cmp::read_open_fst(path); }), "");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(FST_FILE_SIZE_CAP + 1)), 0);
  EXPECT_EQ(error_of([&] { fst_cmp::read_open_fst(path); }),
            io_exception("fst error in reading fst file: " + path).what());
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(error_of([&] { fst_cmp::load_fst_from_stream(in); }),
            io_exception(std::string("fst error in reading fst from stream")).what());
  EXPECT_EQ(in.tellg(), std::istream::pos_type(0)) << "nothing was read";
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// What a path names, as lstat sees it: "file", "link", "fifo", "folder",
// "char device", "nothing" or "other".
std::string kind_of(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return "nothing";
  if (S_ISREG(info.st_mode)) return "file";
  if (S_ISLNK(info.st_mode)) return "link";
  if (S_ISFIFO(info.st_mode)) return "fifo";
  if (S_ISDIR(info.st_mode)) return "folder";
  if (S_ISCHR(info.st_mode)) return "char device";
  return "other";
}

// Saving writes only what names nothing or a regular file.  A link stays a
// link, and the file it leads to (through any links, relative ones taken
// from the link's folder) gets the transducer; a FIFO, a folder, a device
// and a loop of links are refused with the save error and left as they
// were; nothing is left beside them.
TEST(FstFiles, SavingWritesOnlyRegularFilesAndFollowsLinks) {
  const fst_cmp::fst_ptr f = compile_rules("TopRule = ab {x = 'y'};");
  std::ostringstream dumped;
  fst_cmp::dump_fst_to_stream(f, dumped);
  const std::string bytes = dumped.str();

  struct save_case {
    const char* name;
    // Makes what is saved to in the folder; returns the path to save to.
    std::function<std::string(const temp_folder&)> make;
    // The file that gets the transducer ("" when the save is refused).
    std::string written;
    // What each path names afterwards.
    std::vector<std::pair<std::string, std::string>> kinds;
  };
  const std::vector<save_case> cases = {
      {"nothing", [](const temp_folder& d) { return d.path("g.fst"); }, "g.fst",
       {{"g.fst", "file"}}},
      {"a regular file",
       [](const temp_folder& d) {
         d.write("g.fst", "old");
         return d.path("g.fst");
       },
       "g.fst", {{"g.fst", "file"}}},
      {"a link to a file",
       [](const temp_folder& d) {
         d.write("target.fst", "old");
         fs::create_symlink("target.fst", d.path("g.fst"));
         return d.path("g.fst");
       },
       "target.fst", {{"g.fst", "link"}, {"target.fst", "file"}}},
      {"a relative link from another folder, through a second link",
       [](const temp_folder& d) {
         d.folder("a");
         d.folder("b");
         d.write("b/target.fst", "old");
         fs::create_symlink("../b/target.fst", d.path("a/middle.fst"));
         fs::create_symlink(d.path("a/middle.fst"), d.path("g.fst"));
         return d.path("g.fst");
       },
       "b/target.fst",
       {{"g.fst", "link"}, {"a/middle.fst", "link"}, {"b/target.fst", "file"}}},
      {"a link to nothing",
       [](const temp_folder& d) {
         fs::create_symlink("new.fst", d.path("g.fst"));
         return d.path("g.fst");
       },
       "new.fst", {{"g.fst", "link"}, {"new.fst", "file"}}},
      {"a loop of links",
       [](const temp_folder& d) {
         fs::create_symlink("h.fst", d.path("g.fst"));
         fs::create_symlink("g.fst", d.path("h.fst"));
         return d.path("g.fst");
       },
       "", {{"g.fst", "link"}, {"h.fst", "link"}}},
      {"a FIFO",
       [](const temp_folder& d) {
         EXPECT_EQ(::mkfifo(d.path("g.fst").c_str(), 0600), 0);
         return d.path("g.fst");
       },
       "", {{"g.fst", "fifo"}}},
      {"a link to a FIFO",
       [](const temp_folder& d) {
         EXPECT_EQ(::mkfifo(d.path("pipe").c_str(), 0600), 0);
         fs::create_symlink("pipe", d.path("g.fst"));
         return d.path("g.fst");
       },
       "", {{"g.fst", "link"}, {"pipe", "fifo"}}},
      {"a folder",
       [](const temp_folder& d) { return d.folder("g.fst"); },
       "", {{"g.fst", "folder"}}},
  };
  std::vector<save_case> all = cases;
  // A device node of its own (the null device's numbers), where this
  // process may make one.
  {
    temp_folder probe;
    if (::mknod(probe.path("dev").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
      all.push_back({"a character device",
                     [](const temp_folder& d) {
                       EXPECT_EQ(::mknod(d.path("g.fst").c_str(), S_IFCHR | 0600,
                                         makedev(1, 3)),
                                 0);
                       return d.path("g.fst");
                     },
                     "", {{"g.fst", "char device"}}});
  }

  for (const save_case& c : all) {
    SCOPED_TRACE(c.name);
    temp_folder folder;
    const std::string path = c.make(folder);
    std::vector<std::string> links_before;
    for (const auto& k : c.kinds)
      if (k.second == "link") links_before.push_back(fs::read_symlink(folder.path(k.first)));
    const std::string error = error_of([&] { fst_cmp::save_open_fst(path, f); });
    if (c.written.empty()) {
      EXPECT_EQ(error, io_exception("Could not open for writing:" + path).what());
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(read_bytes(folder.path(c.written)), bytes);
    }
    std::vector<std::string> links_after;
    for (const auto& k : c.kinds) {
      EXPECT_EQ(kind_of(folder.path(k.first)), k.second) << k.first;
      if (k.second == "link") links_after.push_back(fs::read_symlink(folder.path(k.first)));
    }
    EXPECT_EQ(links_after, links_before);
    // Nothing but what the case made (and the written file) is left.
    std::size_t entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.root())) {
      (void)entry;
      ++entries;
    }
    std::size_t expected_entries = c.kinds.size();
    if (std::string(c.name).find("another folder") != std::string::npos) expected_entries += 2;
    EXPECT_EQ(entries, expected_entries);
  }
  EXPECT_FALSE(has_stamp(*f));
}

// A path is followed through at most 40 links in a row, the system's own
// limit on links in a path; one more is refused like a loop.
TEST(FstFiles, SavingFollowsFortyLinksInARow) {
  const fst_cmp::fst_ptr f = compile_rules("TopRule = a;");
  for (const int links : {40, 41}) {
    SCOPED_TRACE(links);
    temp_folder folder;
    for (int i = 0; i < links; ++i)
      fs::create_symlink("l" + std::to_string(i + 1), folder.path("l" + std::to_string(i)));
    const std::string path = folder.path("l0");
    const std::string error = error_of([&] { fst_cmp::save_open_fst(path, f); });
    const std::string end = folder.path("l" + std::to_string(links));
    if (links == 40) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(kind_of(end), "file");
    } else {
      EXPECT_EQ(error, io_exception("Could not open for writing:" + path).what());
      EXPECT_EQ(kind_of(end), "nothing");
    }
    EXPECT_EQ(kind_of(path), "link");
  }
}

// The saved file keeps the permissions of the file it replaces.
TEST(FstFiles, SavingKeepsTheModeOfTheFileReplaced) {
  temp_folder folder;
  const std::string path = folder.path("g.fst");
  folder.write("g.fst", "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  fst_cmp::save_open_fst(path, compile_rules("TopRule = a;"));
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_NE(read_bytes(path), "old");
}

}  // namespace
