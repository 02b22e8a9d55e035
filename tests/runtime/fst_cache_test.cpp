#include "fst_cache.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "fst_union_operations.h"
#include "runtime_test_util.h"

using namespace wexanlu;

namespace {

using namespace runtime_test;

class FstCache : public ::testing::Test {
 protected:
  void SetUp() override {
    store.clear_cache();
    store.set_factory_path(folder.folder("factory_rules"));
  }
  void TearDown() override {
    store.clear_cache();
    store.set_factory_path("");
  }

  fst_cache& store = fst_cache::get_fst_cache();
  temp_folder folder;
  cmp_params_t params = module_params();
};

TEST_F(FstCache, CompileLoadRemoveAndCount) {
  fst_cache::fst_ptr a =
      store.compile_fst_from_text(params, "TopRule = a;", "handle:a", "/r/a.rule");
  EXPECT_EQ(store_count(), 1);
  EXPECT_TRUE(store.is_in_cache("handle:a"));
  EXPECT_EQ(store.get_fst("handle:a"), a);

  std::stringstream bytes;
  fst_cmp::dump_fst_to_stream(a, bytes);
  fst_cache::fst_ptr b = store.load_fst_from_stream(bytes, "handle:b");
  EXPECT_EQ(store_count(), 2);
  EXPECT_EQ(b->NumStates(), a->NumStates());

  const std::string file = folder.path("a.fst");
  fst_cmp::save_open_fst(file, a);
  fst_cache::fst_ptr from_file = store.get_fst("file:" + file);
  EXPECT_EQ(store_count(), 3);
  std::filesystem::remove(file);
  EXPECT_EQ(store.get_fst("file:" + file), from_file) << "a hit reads no file";

  // A second compile under the same handle replaces the entry; whoever
  // holds the first transducer keeps it.
  fst_cache::fst_ptr a2 =
      store.compile_fst_from_text(params, "TopRule = b;", "handle:a", "/r/a.rule");
  EXPECT_NE(a2, a);
  EXPECT_EQ(store.get_fst("handle:a"), a2);
  EXPECT_EQ(store_count(), 3);

  EXPECT_TRUE(store.remove_from_cache("handle:b"));
  EXPECT_FALSE(store.remove_from_cache("handle:b"));
  EXPECT_FALSE(store.is_in_cache("handle:b"));
  EXPECT_EQ(store_count(), 2);
  EXPECT_GT(b->NumStates(), 0) << "removing drops only the store's share";

  store.clear_cache();
  EXPECT_EQ(store_count(), 0);
  store.clear_cache();
  EXPECT_EQ(store_count(), 0);
}

TEST_F(FstCache, RefusedRequestsStoreNothing) {
  store.compile_fst_from_text(params, "TopRule = a;", "handle:a", "/r/a.rule");
  std::stringstream bytes;
  fst_cmp::dump_fst_to_stream(store.get_fst("handle:a"), bytes);
  const std::string stream_bytes = bytes.str();

  struct case_t {
    const char* name;
    std::function<void()> action;
    std::string expected;
  };
  const std::vector<case_t> cases = {
      {"compile under factory:",
       [&] { store.compile_fst_from_text(params, "TopRule = a;", "factory:x", "/r/a.rule"); },
       rule_syntax_error(std::string(
           "Attempting to compile from text using a non handle rule of type:factory:")).what()},
      {"compile without scheme",
       [&] { store.compile_fst_from_text(params, "TopRule = a;", "x", "/r/a.rule"); },
       rule_syntax_error(std::string(
           "Attempting to compile from text using a non handle rule of type:")).what()},
      {"compile error",
       [&] { store.compile_fst_from_text(params, "TopRule = a", "handle:c", "/r/a.rule"); },
       ""},
      {"stream under file:",
       [&] {
         std::istringstream in(stream_bytes);
         store.load_fst_from_stream(in, "file:x");
       },
       rule_syntax_error(std::string(
           "Attempting to compile from text using a non handle rule of type:file:")).what()},
      {"damaged stream",
       [&] {
         std::istringstream in(stream_bytes.substr(0, stream_bytes.size() / 2));
         store.load_fst_from_stream(in, "handle:d");
       },
       io_exception(std::string("fst error in reading fst from stream")).what()},
      {"absent handle",
       [&] { store.get_fst("handle:nope"); },
       rule_syntax_error(std::string(
           "Attempting to read handle, but it does not exist: nope, when trying "
           "to open: handle:nope")).what()},
      {"no scheme",
       [&] { store.get_fst("nope"); },
       rule_syntax_error(std::string(
           "Attempting to read a file open fst, but trying to use a local "
           "address: nope, when trying to open: nope")).what()},
      {"unknown scheme",
       [&] { store.get_fst("http:nope"); },
       rule_syntax_error(std::string(
           "Uknown rule type:http:, when trying to file open: http:nope")).what()},
      {"missing factory file",
       [&] { store.get_fst("factory:nope"); },
       io_exception("Could not open file for reading:" +
                    folder.path("factory_rules") + "/nope.fst").what()},
      {"empty union",
       [&] { store.union_fst(params, {}, "u"); },
       value_error(std::string(
           "fst vector should have at least one fst in when doing fst_union")).what()},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = error_of(c.action);
    EXPECT_NE(error, "");
    if (!c.expected.empty()) EXPECT_EQ(error, c.expected);
    EXPECT_EQ(store_count(), 1);
  }

  store.set_factory_path("");
  EXPECT_EQ(error_of([&] { store.get_fst("factory:nope"); }),
            io_exception("Could not open file for reading:/nope.fst").what())
      << "without a factory folder the name is looked for at the root";
}

TEST_F(FstCache, FactoryListIsReadTrimmedAndPreloaded) {
  compile_to_file("TopRule = one;", folder.path("factory_rules/num.fst"));
  compile_to_file("TopRule = monday;", folder.path("factory_rules/day.fst"));
  folder.write("factory_rules/factory_list.txt",
               "\n  factory:num \t\n\t\t\n\nfactory:day");

  std::vector<std::string> listed{"left over"};
  store.read_factory_list(listed);
  EXPECT_EQ(listed, (std::vector<std::string>{"factory:num", "factory:day"}));

  store.compile_fst_from_text(params, "TopRule = a;", "handle:a", "/r/a.rule");
  store.pre_load_factories_in_memory();
  EXPECT_EQ(store_count(), 3);
  EXPECT_TRUE(store.is_in_cache("factory:num"));
  EXPECT_TRUE(store.is_in_cache("factory:day"));

  // Loaded once: a later fetch is the same transducer, read from no file.
  fst_cache::fst_ptr num = store.get_fst("factory:num");
  std::filesystem::remove(folder.path("factory_rules/num.fst"));
  EXPECT_EQ(store.get_fst("factory:num"), num);

  store.un_load_factories_from_memory();
  EXPECT_EQ(store_count(), 1);
  EXPECT_TRUE(store.is_in_cache("handle:a"));
}

TEST_F(FstCache, PreloadStopsAtTheFirstMissingFactory) {
  compile_to_file("TopRule = one;", folder.path("factory_rules/num.fst"));
  folder.write("factory_rules/factory_list.txt",
               "factory:num\nfactory:missing\nfactory:num2\n");
  EXPECT_EQ(error_of([&] { store.pre_load_factories_in_memory(); }),
            io_exception("Could not open file for reading:" +
                         folder.path("factory_rules") + "/missing.fst").what());
  EXPECT_TRUE(store.is_in_cache("factory:num"));
  EXPECT_EQ(store_count(), 1);
}

TEST_F(FstCache, MissingFactoryList) {
  const std::string list = folder.path("factory_rules") + "/factory_list.txt";
  const std::string expected =
      io_exception("Attempting to load all factory rules in memory, but could "
                   "not open for reading factory_list:" + list).what();
  std::vector<std::string> listed;
  EXPECT_EQ(error_of([&] { store.read_factory_list(listed); }), expected);
  EXPECT_EQ(error_of([&] { store.pre_load_factories_in_memory(); }), expected);
  EXPECT_EQ(error_of([&] { store.un_load_factories_from_memory(); }), expected);
}

// Counts the opens of files in one folder, as the kernel reports them
// (inotify), so a test sees whether the store read a file without any
// hook in the store itself.
class open_counter {
 public:
  explicit open_counter(const std::string& folder)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
  }
  ~open_counter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Opens of `name` since the last call.
  int opens_of(const std::string& name) {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name == event->name) ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }

 private:
  int fd_;
};

// Sets the modification time of `path` to `seconds` after the epoch.
void set_modified(const std::string& path, time_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A factory rule whose file could not be used is not read again while the
// file stays the one that failed: still absent, or the same file with the
// same size and times.  A file that appears, is replaced by another (a new
// inode) or is rewritten in place (another size or time) is read again at
// the next fetch, and a new failure takes the old one's place.
TEST_F(FstCache, FailedFactoryIsReadAgainOnlyOnceItsFileChanged) {
  const std::string factories = folder.path("factory_rules");
  const std::string f = factories + "/f.fst";
  open_counter opens(factories);
  ASSERT_TRUE(opens.ok());
  const std::string missing =
      io_exception("Could not open file for reading:" + f).what();
  const std::string damaged =
      io_exception("fst error in reading fst file: " + f).what();
  const std::string good_bytes = [&] {
    compile_to_file("TopRule = f;", folder.path("good.fst"));
    std::ifstream in(folder.path("good.fst"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const auto fetch = [&] { return error_of([&] { store.get_fst("factory:f"); }); };
  const auto fetch_three_times = [&](const std::string& expected) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(), expected) << "fetch " << i;
  };

  // Absent: remembered, and the absent file is not opened again.
  EXPECT_EQ(fetch(), missing);
  fetch_three_times(missing);
  EXPECT_EQ(opens.opens_of("f.fst"), 0);

  // It appears, damaged: read once, then remembered.
  folder.write("factory_rules/f.fst", "not a transducer");
  fetch_three_times(damaged);
  EXPECT_EQ(opens.opens_of("f.fst"), 1);

  // Rewritten in place with another size: read again, once.
  folder.write("factory_rules/f.fst", "still not a transducer");
  fetch_three_times(damaged);
  EXPECT_EQ(opens.opens_of("f.fst"), 1);

  // Rewritten in place, same size, only the modification time told apart.
  set_modified(f, 1000000000);
  fetch_three_times(damaged);
  EXPECT_EQ(opens.opens_of("f.fst"), 1);

  // Removed again: absent once more, remembered as such.
  std::filesystem::remove(f);
  fetch_three_times(missing);
  EXPECT_EQ(opens.opens_of("f.fst"), 0);

  // A damaged file mended in place (same inode, another size): used.
  folder.write("factory_rules/f.fst", "not a transducer");
  EXPECT_EQ(fetch(), damaged);
  folder.write("factory_rules/f.fst", good_bytes);
  EXPECT_EQ(fetch(), "");
  EXPECT_TRUE(store.is_in_cache("factory:f"));
  opens.opens_of("f.fst");

  // A damaged file replaced by a good one under a new inode (a rename over
  // it) with the same size and modification time: used.
  store.remove_from_cache("factory:f");
  const std::string same_size(good_bytes.size(), 'x');
  folder.write("factory_rules/f.fst", same_size);
  set_modified(f, 1000000000);
  EXPECT_EQ(fetch(), damaged);
  folder.write("good_copy.fst", good_bytes);
  set_modified(folder.path("good_copy.fst"), 1000000000);
  std::filesystem::rename(folder.path("good_copy.fst"), f);
  EXPECT_EQ(fetch(), "");
  EXPECT_TRUE(store.is_in_cache("factory:f"));
}

// Setting the factory folder, clearing the store or removing the URI
// forgets a failure: the next fetch reads the file even unchanged.
TEST_F(FstCache, ResettingTheStoreForgetsAFailedFactory) {
  const std::string factories = folder.path("factory_rules");
  const struct {
    const char* name;
    std::function<void(fst_cache&)> reset;
  } resets[] = {
      {"set_factory_path", [&](fst_cache& s) { s.set_factory_path(factories); }},
      {"clear_cache", [](fst_cache& s) { s.clear_cache(); }},
      {"remove_from_cache", [](fst_cache& s) { s.remove_from_cache("factory:f"); }},
  };
  const std::string damaged = io_exception("fst error in reading fst file: " +
                                           factories + "/f.fst").what();
  open_counter opens(factories);
  ASSERT_TRUE(opens.ok());
  folder.write("factory_rules/f.fst", "not a transducer");
  for (const auto& reset : resets) {
    SCOPED_TRACE(reset.name);
    EXPECT_EQ(error_of([&] { store.get_fst("factory:f"); }), damaged);
    EXPECT_EQ(error_of([&] { store.get_fst("factory:f"); }), damaged);
    EXPECT_EQ(opens.opens_of("f.fst"), 1);
    reset.reset(store);
    EXPECT_EQ(error_of([&] { store.get_fst("factory:f"); }), damaged);
    EXPECT_EQ(opens.opens_of("f.fst"), 1);
    store.clear_cache();
    opens.opens_of("f.fst");
  }
}

// A "file:" URI is read again on every fetch that misses.
TEST_F(FstCache, FileUriIsReadAgainAfterAFailure) {
  const std::string file = folder.path("g.fst");
  folder.write("g.fst", "not a transducer");
  EXPECT_EQ(error_of([&] { store.get_fst("file:" + file); }),
            io_exception("fst error in reading fst file: " + file).what());
  compile_to_file("TopRule = g;", file);
  EXPECT_EQ(error_of([&] { store.get_fst("file:" + file); }), "");
}

// A factory name is a file name in the factory folder; one that would lead
// out of it is answered like a missing factory.  A "file:" URI names its
// path on purpose and is read.
TEST_F(FstCache, FactoryNamesStayInTheFactoryFolder) {
  compile_to_file("TopRule = a;", folder.path("outside.fst"));
  folder.folder("factory_rules/sub");
  compile_to_file("TopRule = a;", folder.path("factory_rules/sub/inner.fst"));
  const std::string factories = folder.path("factory_rules");
  const std::vector<std::string> names = {"../outside", "sub/inner", "sub\\inner",
                                         "..\\outside",
                                         std::string("x\0/../../outside", 16)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_of([&] { store.get_fst("factory:" + name); }),
              io_exception("Could not open file for reading:" + factories + "/" +
                           name + ".fst").what());
  }
  EXPECT_EQ(store_count(), 0);
  EXPECT_NO_THROW(store.get_fst("file:" + folder.path("outside.fst")));
  EXPECT_NO_THROW(store.get_fst("file:" + factories + "/../outside.fst"));
  EXPECT_EQ(store_count(), 2);
}

TEST_F(FstCache, UnionIsStoredUnderItsNameAndLeavesMembersAlone) {
  fst_cache::fst_ptr a =
      store.compile_fst_from_text(params, "TopRule = a {x = '1'};", "handle:a", "/r/a.rule");
  fst_cache::fst_ptr b =
      store.compile_fst_from_text(params, "TopRule = b {y = '2'};", "handle:b", "/r/b.rule");
  std::stringstream a_before, b_before;
  fst_cmp::dump_fst_to_stream(a, a_before);
  fst_cmp::dump_fst_to_stream(b, b_before);

  fst_cache::fst_ptr u = store.union_fst(params, {"handle:a", "handle:b"}, "both");
  EXPECT_TRUE(store.is_in_cache("both"));
  EXPECT_EQ(store.get_fst("both"), u);
  EXPECT_EQ(store_count(), 3);
  std::stringstream a_after, b_after;
  fst_cmp::dump_fst_to_stream(store.get_fst("handle:a"), a_after);
  fst_cmp::dump_fst_to_stream(store.get_fst("handle:b"), b_after);
  EXPECT_EQ(a_after.str(), a_before.str());
  EXPECT_EQ(b_after.str(), b_before.str());

  // A union under a factory name shadows the file until it is removed.
  compile_to_file("TopRule = c;", folder.path("factory_rules/c.fst"));
  fst_cache::fst_ptr shadow = store.union_fst(params, {"handle:a"}, "factory:c");
  EXPECT_EQ(store.get_fst("factory:c"), shadow);
  EXPECT_TRUE(store.remove_from_cache("factory:c"));
  EXPECT_NE(store.get_fst("factory:c"), shadow);
  EXPECT_EQ(store_count(), 4);
}

// The union's working copies are freed when a later member cannot be
// fetched or cannot be united (the sanitizer build reports a leak
// otherwise), and nothing is stored.
TEST_F(FstCache, FailedUnionStoresNothingAndLeaksNothing) {
  fst_cache::fst_ptr a =
      store.compile_fst_from_text(params, "TopRule = a;", "handle:a", "/r/a.rule");

  // A stored transducer without an output table loads, but cannot be united.
  fst::StdVectorFst bare(*a);
  bare.SetOutputSymbols(nullptr);
  std::stringstream bytes;
  fst_cmp::dump_fst_to_stream(std::make_shared<fst::StdVectorFst>(bare), bytes);
  store.load_fst_from_stream(bytes, "handle:bare");
  ASSERT_EQ(store_count(), 2);

  EXPECT_THROW(store.union_fst(params, {"handle:a", "handle:missing"}, "u"),
               rule_syntax_error);
  EXPECT_THROW(store.union_fst(params, {"handle:a", "handle:bare"}, "u"),
               no_output_symbols_in_fst);
  EXPECT_FALSE(store.is_in_cache("u"));
  EXPECT_EQ(store_count(), 2);
}

// Two threads share the store: compiles, fetches, unions, removals and
// counts interleave.  Run under the sanitizer builds to catch races.
TEST_F(FstCache, TwoThreadsShareTheStore) {
  compile_to_file("TopRule = one | two;", folder.path("factory_rules/num.fst"));
  const int rounds = 25;
  std::vector<std::string> failures(2);
  auto work = [&](int id) {
    try {
      cmp_params_t own = module_params();
      const std::string tag = "t" + std::to_string(id) + "_";
      for (int i = 0; i < rounds; ++i) {
        const std::string h1 = "handle:" + tag + "a" + std::to_string(i);
        const std::string h2 = "handle:" + tag + "b" + std::to_string(i);
        store.compile_fst_from_text(own, "TopRule = a | b {x = '1'};", h1, "/r/a.rule");
        fst_group group(h2, "TopRule = c $factory:num;", own, "/r/b.rule");
        if (!accepts(group, "c two")) throw std::runtime_error("no parse");
        store.union_fst(own, {h1, h2, "factory:num"}, tag + "u");
        cache_stats_t stats;
        store.get_cache_stats(stats);
        if (!store.is_in_cache(h1)) throw std::runtime_error("lost " + h1);
        if (!store.remove_from_cache(h1) || !store.remove_from_cache(h2))
          throw std::runtime_error("could not remove");
        std::stringstream out;
        group.dump_fst_to_stream(out);
      }
    } catch (std::exception& e) {
      failures[id] = e.what();
    }
  };
  std::thread first(work, 0), second(work, 1);
  first.join();
  second.join();
  EXPECT_EQ(failures, (std::vector<std::string>{"", ""}));
  // Left: factory:num and one union per thread.
  EXPECT_EQ(store_count(), 3);
}

}  // namespace
