#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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
