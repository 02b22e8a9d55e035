// Tests of the process-wide stop-word lists: the file format, the failure
// states, and that a loaded set is shared and used by the parser.
#include "word_lists.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "compiler_test_util.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

using word_set = std::set<std::string>;

word_set sorted(const std::unordered_set<std::string>& words) {
  return word_set(words.begin(), words.end());
}

// A fresh folder of word-list files, removed afterwards.  The singleton is
// pointed at it for every test.
class WordLists : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "word_lists_XXXXXX").string();
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
    lists_->set_factory_path(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& content) {
    std::ofstream out(dir_ + "/" + name, std::ios::binary);
    out << content;
  }

  word_lists* lists_ = word_lists::get_word_lists();
  std::string dir_;
};

TEST_F(WordLists, ReadsOneWordPerLine) {
  struct Case {
    const char* name;
    std::string content;
    word_set words;
  };
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"only blank lines", "\n  \n\t\r\n\n", {}},
      {"white space around words", "  the\r\n\ta \x0B\n\f of", {"the", "a", "of"}},
      {"a word twice is kept once", "the\nthe\n", {"the"}},
      {"bytes taken as they are", "d'un\n\xC3\xA9t\xC3\xA9\n#x\n", {"d'un", "\xC3\xA9t\xC3\xA9", "#x"}},
      {"case is kept", "The\nthe", {"The", "the"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("stop_words", c.content);
    lists_->load_stop_words("stop_words");
    EXPECT_EQ(sorted(*lists_->get_stop_words()), c.words);
  }
}

TEST_F(WordLists, FailedLoadsLeaveNoSet) {
  const std::string not_initialized =
      "{\"exception\":\"Exception. Value Error\", "
      "\"info\":{\"msg\":\"_p_stop_words was not initialized\"}}";
  struct Case {
    const char* name;
    std::string file;      // "" when the file is not written
    std::string content;
    std::string document;  // of the load's error; <dir> stands for the folder
  };
  const std::vector<Case> cases = {
      {"two words on a line", "two", "the\na b\nof\n",
       "{\"exception\":\"Exception. String has bad format\", "
       "\"info\":{\"msg\":\"Found more than one word in a line in "
       "file:<dir>/two\"}}"},
      {"missing file", "", "",
       "{\"exception\":\"Exception. Input/output error\", "
       "\"info\":{\"msg\":\"Could not open file for reading:<dir>/missing\"}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("good", "the\n");
    lists_->load_stop_words("good");
    ASSERT_EQ(lists_->get_stop_words()->size(), 1u);

    if (!c.file.empty()) write(c.file, c.content);
    const std::string name = c.file.empty() ? "missing" : c.file;
    std::string expected = c.document;
    expected.replace(expected.find("<dir>"), 5, dir_);
    try {
      lists_->load_stop_words(name);
      ADD_FAILURE() << "no error raised";
    } catch (const base_exception& e) {
      EXPECT_EQ(e.what(), expected);
    }
    // The set loaded before is gone.
    try {
      lists_->get_stop_words();
      ADD_FAILURE() << "a set is still there";
    } catch (const value_error& e) {
      EXPECT_EQ(e.what(), not_initialized);
    }
  }
}

TEST_F(WordLists, FolderNamesAreJoinedWithASlash) {
  // A folder ending in "/" still gets one more.
  lists_->set_factory_path(dir_ + "/");
  try {
    lists_->load_stop_words("none");
    FAIL() << "no error raised";
  } catch (const io_exception& e) {
    EXPECT_NE(std::string(e.what()).find(dir_ + "//none"), std::string::npos)
        << e.what();
  }
  // No folder: the file is looked for at the root.
  lists_->set_factory_path("");
  try {
    lists_->load_stop_words("stop_words_not_at_root");
    FAIL() << "no error raised";
  } catch (const io_exception& e) {
    EXPECT_NE(std::string(e.what()).find("reading:/stop_words_not_at_root"),
              std::string::npos)
        << e.what();
  }
  // A folder is not a readable word list (it would read as empty).
  lists_->set_factory_path(dir_);
  std::filesystem::create_directory(dir_ + "/sub");
  EXPECT_THROW(lists_->load_stop_words("sub"), io_exception);
}

TEST_F(WordLists, LoadedSetIsSharedAndSurvivesAReload) {
  write("stop_words", "the\nof\n");
  lists_->load_stop_words("stop_words");
  auto first = lists_->get_stop_words();
  EXPECT_EQ(lists_->get_stop_words(), first);  // the same set, shared

  write("other", "a\n");
  lists_->load_stop_words("other");
  auto second = lists_->get_stop_words();
  EXPECT_NE(second, first);
  EXPECT_EQ(sorted(*first), (word_set{"of", "the"}));  // still usable
  EXPECT_EQ(sorted(*second), (word_set{"a"}));
}

TEST_F(WordLists, ParserWidensTheLoadedStopWords) {
  write("stop_words", "the\n");
  lists_->load_stop_words("stop_words");
  cmp_params_t params;
  params.stop_word_wildcards = true;
  compiler_test::parse_outcome out;
  compiler_test::parse_text("x = the The;", out, "/r/main.rule", params,
                            lists_->get_stop_words());
  ASSERT_EQ(out.result, 0) << out.err.msg;
  EXPECT_EQ(out.rule("x"),
            "NAME[x] ( ( ( 't' ) ( 'h' ) ( 'e' ) ' ' ) | ( REF[w03] ) ) "
            "( ( 'T' ) ( 'h' ) ( 'e' ) ' ' ) ;");
}

}  // namespace
