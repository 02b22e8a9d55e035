// The regular-file reader under every reader of the engine: what it opens,
// where its bytes end, how it is positioned, and the size cap of
// read_regular_file.
#include "regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bounded_run.h"
#include "string_utils.h"
#include "temp_folder.h"

using namespace wexanlu;

namespace {

// Everything but a regular file is refused at once by every reader here,
// also through a link; a child process with a time-out runs each case, so
// a FIFO that blocks fails the case instead of hanging the suite.
TEST(RegularFile, OnlyARegularFileIsOpened) {
  temp_folder folder;
  folder.write("plain", "one\ntwo");
  ASSERT_EQ(::mkfifo(folder.path("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", folder.path("zero_link"));
  std::filesystem::create_symlink(folder.path("fifo"), folder.path("fifo_link"));
  std::filesystem::create_symlink(folder.path("plain"), folder.path("plain_link"));
  std::filesystem::create_symlink(folder.path("missing"), folder.path("dangling"));
  folder.folder("sub");

  struct open_case {
    std::string name, path;
    bool regular;
  };
  const std::vector<open_case> cases = {
      {"a regular file", folder.path("plain"), true},
      {"a link to a regular file", folder.path("plain_link"), true},
      {"a FIFO", folder.path("fifo"), false},
      {"a link to a FIFO", folder.path("fifo_link"), false},
      {"/dev/zero", "/dev/zero", false},
      {"a link to /dev/zero", folder.path("zero_link"), false},
      {"/dev/null", "/dev/null", false},
      {"a folder", folder.path("sub"), false},
      {"a missing file", folder.path("missing"), false},
      {"a dangling link", folder.path("dangling"), false},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.name);
    const bounded_run_result result = run_bounded(
        [&] {
          regular_file_stream in(c.path);
          std::string bytes = "untouched", text = "untouched";
          const bool read = read_regular_file(c.path, 1 << 20, bytes);
          const int code = read_text_file_into_string_err_code(c.path, text);
          return std::string(in.is_open() ? "open" : "closed") + " " +
                 (in.fail() ? "failed" : "good") + " " + (read ? "read" : "refused") +
                 " " + bytes + " " + std::to_string(code) + " " + text;
        },
        std::chrono::milliseconds(2000));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.text, c.regular ? "open good read one\ntwo 0 untouchedone\ntwo\n"
                                     : "closed failed refused untouched 1 untouched");
  }
}

// The bytes end where the file ended when it was opened.
TEST(RegularFile, ReadsNoFurtherThanTheSizeAtOpening) {
  temp_folder folder;
  const std::string path = folder.path("growing");
  folder.write("growing", "12345");
  regular_file_stream in(path);
  ASSERT_TRUE(in.is_open());
  std::ofstream(path, std::ios::binary | std::ios::app) << "67890";
  EXPECT_EQ(in.size(), 5u);
  const std::string bytes((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "12345");

  // A file that shrinks simply ends early.
  folder.write("shrinking", std::string(100000, 'x'));
  regular_file_stream shrinking(folder.path("shrinking"));
  ASSERT_EQ(::truncate(folder.path("shrinking").c_str(), 10), 0);
  std::string read(100000, '\0');
  shrinking.read(&read[0], static_cast<std::streamsize>(read.size()));
  EXPECT_EQ(shrinking.gcount(), 10);
  EXPECT_FALSE(shrinking.bad());
}

// Positioning, within the buffered bytes and beyond them, the way a reader
// learns how many bytes remain.
TEST(RegularFile, CanBePositionedWithinItsBytes) {
  temp_folder folder;
  std::string content;
  for (int i = 0; i < 200000; ++i) content += static_cast<char>('a' + i % 26);
  folder.write("f", content);
  regular_file_stream in(folder.path("f"));
  char c;
  in.get(c);
  EXPECT_EQ(c, 'a');
  EXPECT_EQ(static_cast<std::int64_t>(in.tellg()), 1);
  in.seekg(0, std::ios::end);
  EXPECT_EQ(static_cast<std::int64_t>(in.tellg()), 200000);
  EXPECT_FALSE(in.get(c));  // at the end
  in.clear();
  in.seekg(3);  // back into the buffered bytes
  in.get(c);
  EXPECT_EQ(c, 'd');
  in.seekg(150001);  // beyond them
  in.get(c);
  EXPECT_EQ(c, content[150001]);
  in.seekg(-2, std::ios::cur);
  in.get(c);
  EXPECT_EQ(c, content[150000]);
  in.seekg(200001);  // past the end: refused, the position stays
  EXPECT_TRUE(in.fail());
  in.clear();
  EXPECT_EQ(static_cast<std::int64_t>(in.tellg()), 150001);
}

// A file above the cap is refused without being read: a sparse file of
// 2 GiB answers at once.
TEST(RegularFile, ReadRegularFileRefusesAFileAboveTheCap) {
  temp_folder folder;
  struct cap_case {
    std::string name;
    std::uint64_t size, cap;
    bool read;
  };
  const std::vector<cap_case> cases = {
      {"empty", 0, 0, true},
      {"at the cap", 10, 10, true},
      {"one byte above", 11, 10, false},
      {"2 GiB, the data directory's cap", std::uint64_t(2) << 30,
       DATA_LIST_FILE_SIZE_CAP, false},
      {"at the data directory's cap", DATA_LIST_FILE_SIZE_CAP, DATA_LIST_FILE_SIZE_CAP,
       true},
      {"one byte above the data directory's cap", DATA_LIST_FILE_SIZE_CAP + 1,
       DATA_LIST_FILE_SIZE_CAP, false},
  };
  for (const cap_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.path("f");
    folder.write("f", "");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
    const bounded_run_result result = run_bounded(
        [&] {
          std::string out = "untouched";
          const bool read = read_regular_file(path, c.cap, out);
          return std::string(read ? "read " : "refused ") +
                 (read ? std::to_string(out.size()) : out);
        },
        std::chrono::milliseconds(2000));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.text, c.read ? "read " + std::to_string(c.size) : "refused untouched");
    if (!c.read) EXPECT_LT(result.rss_growth_kb, 16 * 1024);
  }
}

}  // namespace
