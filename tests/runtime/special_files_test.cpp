// Every reader of a file named by a path or found in the data directory,
// given what a path can name besides a regular file, and large files that
// are no transducer: each is refused with the reader's own error, at once
// and without filling memory.  Each case runs in a child process with a
// time-out, so a reader that blocks on a FIFO or reads /dev/zero for ever
// fails its case instead of hanging the suite.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bounded_run.h"
#include "fst_cmp.h"
#include "runtime_test_util.h"
#include "word_lists.h"

using namespace wexanlu;

namespace {

using namespace runtime_test;

constexpr std::uint64_t kTwoGiB = std::uint64_t(2) << 30;
constexpr auto kTimeOut = std::chrono::milliseconds(2000);
constexpr long kMemoryBoundKb = 64 * 1024;

// Where the numbers sit in a transducer file without symbol tables: the
// header (magic, "vector", "standard", version, flags, properties, start),
// the state count, the arc count, then the first state's final weight and
// its arc count.
constexpr std::size_t kStatesAt = 4 + (4 + 6) + (4 + 8) + 4 + 4 + 8 + 8;
constexpr std::size_t kFirstArcCountAt = kStatesAt + 8 + 8 + 4;

void set_int64(std::string& bytes, std::size_t at, std::int64_t value) {
  std::memcpy(&bytes[at], &value, sizeof value);
}

std::string bytes_of(const fst::StdVectorFst& f) {
  std::ostringstream out;
  f.Write(out, fst::FstWriteOptions());
  return out.str();
}

// `bytes` at the start of a sparse file of 2 GiB (or `size`): reading it
// whole would take seconds and, held in memory, gigabytes.
void write_sparse(const std::string& path, const std::string& bytes,
                  std::uint64_t size = kTwoGiB) {
  std::ofstream(path, std::ios::binary) << bytes;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

// What is put where a reader looks for its file.  `make` builds it at the
// place and returns the path to name (a link's path, or the device itself).
struct special_file {
  const char* name;
  bool transducer_only;  // damaged transducers, for the transducer readers
  std::function<std::string(const std::string& place)> make;
  bool accepted = false;  // read as a transducer
};

// The readers.  `place` is where the file goes within the case's folder;
// `run` reads what `path` names and gives the error text ("" when nothing
// is thrown); `open_error` and `content_error` are the reader's own errors
// for a file it cannot open and one it cannot use.
struct road {
  const char* name;
  bool reads_transducers;
  std::string place;
  std::function<std::string(const temp_folder&, const std::string& path)> run;
  std::function<std::string(const std::string& path)> open_error;
  std::function<std::string(const std::string& path)> content_error;
};

std::string io_text(const std::string& message) { return io_exception(message).what(); }

TEST(SpecialFiles, EveryReaderRefusesAtOnceWithItsOwnError) {
  fst::StdVectorFst one_state;
  one_state.AddState();
  one_state.SetStart(0);
  one_state.AddArc(0, fst::StdArc(1, 1, 0, 0));
  const std::string small = bytes_of(one_state);

  const std::vector<special_file> kinds = {
      {"a FIFO", false,
       [](const std::string& place) {
         EXPECT_EQ(::mkfifo(place.c_str(), 0600), 0);
         return place;
       }},
      {"/dev/zero", false, [](const std::string&) { return std::string("/dev/zero"); }},
      {"a link to /dev/zero", false,
       [](const std::string& place) {
         std::filesystem::create_symlink("/dev/zero", place);
         return place;
       }},
      {"a link to a FIFO", false,
       [](const std::string& place) {
         const std::string fifo = place + ".fifo";
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         std::filesystem::create_symlink(fifo, place);
         return place;
       }},
      {"a folder", false,
       [](const std::string& place) {
         std::filesystem::create_directory(place);
         return place;
       }},
      {"a sparse file of 2 GiB", false,
       [](const std::string& place) {
         write_sparse(place, "");
         return place;
       }},
      {"a header counting 2^40 states, in 2 GiB", true,
       [&](const std::string& place) {
         std::string bytes = small;
         set_int64(bytes, kStatesAt, std::int64_t(1) << 40);
         write_sparse(place, bytes);
         return place;
       }},
      {"a state counting 2^40 arcs, in 2 GiB", true,
       [&](const std::string& place) {
         std::string bytes = small;
         set_int64(bytes, kFirstArcCountAt, std::int64_t(1) << 40);
         write_sparse(place, bytes);
         return place;
       }},
      // Counts that OpenFst would take as "read until the data ends":
      // refused after the header, however large the file.
      {"a header counting -1 states, at the size cap", true,
       [&](const std::string& place) {
         std::string bytes = small;
         set_int64(bytes, kStatesAt, -1);
         write_sparse(place, bytes, FST_FILE_SIZE_CAP);
         return place;
       }},
      {"a header counting -1 arcs, at the size cap", true,
       [&](const std::string& place) {
         std::string bytes = small;
         set_int64(bytes, kStatesAt + 8, -1);
         write_sparse(place, bytes, FST_FILE_SIZE_CAP);
         return place;
       }},
      // What follows the transducer is never read, in a file up to the
      // size cap; a larger one is refused before it is read.
      {"a transducer followed by zeros up to the size cap", true,
       [](const std::string& place) {
         compile_to_file("TopRule = a;", place);
         EXPECT_EQ(::truncate(place.c_str(), static_cast<off_t>(FST_FILE_SIZE_CAP)), 0);
         return place;
       },
       true},
      {"a transducer followed by zeros to 2 GiB, past the size cap", true,
       [](const std::string& place) {
         compile_to_file("TopRule = a;", place);
         EXPECT_EQ(::truncate(place.c_str(), static_cast<off_t>(kTwoGiB)), 0);
         return place;
       }},
  };

  const auto fst_read_error = [](const std::string& path) {
    return io_text("fst error in reading fst file: " + path);
  };
  const auto fst_open_error = [](const std::string& path) {
    return io_text("Could not open file for reading:" + path);
  };
  const std::vector<road> roads = {
      {"fst_cmp::read_open_fst", true, "g.fst",
       [](const temp_folder&, const std::string& path) {
         return error_of([&] { fst_cmp::read_open_fst(path); });
       },
       fst_open_error, fst_read_error},
      {"a file: URI", true, "g.fst",
       [](const temp_folder&, const std::string& path) {
         return error_of([&] { fst_cache::get_fst_cache().get_fst("file:" + path); });
       },
       fst_open_error, fst_read_error},
      {"a factory: URI", true, "factory_rules/g.fst",
       [](const temp_folder& folder, const std::string&) {
         fst_cache::get_fst_cache().set_factory_path(folder.path("factory_rules"));
         return error_of([&] { fst_cache::get_fst_cache().get_fst("factory:g"); });
       },
       fst_open_error, fst_read_error},
      {"the factory list", false, "factory_rules/factory_list.txt",
       [](const temp_folder& folder, const std::string&) {
         fst_cache::get_fst_cache().set_factory_path(folder.path("factory_rules"));
         return error_of([&] { fst_cache::get_fst_cache().pre_load_factories_in_memory(); });
       },
       [](const std::string& path) {
         return io_text(
             "Attempting to load all factory rules in memory, but could not "
             "open for reading factory_list:" + path);
       },
       nullptr},
      {"the stop words", false, "word_lists/stop_words",
       [](const temp_folder& folder, const std::string&) {
         word_lists::get_word_lists()->set_factory_path(folder.path("word_lists"));
         return error_of([&] { word_lists::get_word_lists()->load_stop_words("stop_words"); });
       },
       [](const std::string& path) { return io_text("Could not open file for reading:" + path); },
       nullptr},
  };

  for (const road& r : roads) {
    for (const special_file& kind : kinds) {
      if (kind.transducer_only && !r.reads_transducers) continue;
      // The data directory's files have fixed names: a device can only be
      // reached there through a link.
      const bool fixed_name = r.place.find('/') != std::string::npos;
      if (fixed_name && std::string(kind.name) == "/dev/zero") continue;
      SCOPED_TRACE(std::string(r.name) + " given " + kind.name);
      temp_folder folder;
      folder.folder("factory_rules");
      folder.folder("word_lists");
      const std::string path = kind.make(folder.path(r.place));
      std::string expected;
      if (kind.accepted) {
        expected = "";
      } else if ((kind.transducer_only ||
                  std::string(kind.name).find("2 GiB") != std::string::npos) &&
                 r.reads_transducers) {
        expected = r.content_error(path);  // a regular file, but no transducer
      } else {
        expected = r.open_error(path);  // also a list file above the size cap
      }
      const bounded_run_result result =
          run_bounded([&] { return r.run(folder, path); }, kTimeOut);
      if (!result.finished) {
        ADD_FAILURE() << "no answer within " << kTimeOut.count() << " ms";
        continue;
      }
      EXPECT_EQ(result.text, expected);
      EXPECT_LT(result.rss_growth_kb, kMemoryBoundKb);
    }
  }
}

}  // namespace
