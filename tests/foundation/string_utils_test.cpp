// Tests of the string, path and URI helpers.
#include "string_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

// Every output starts from this sentinel, so each case shows whether a helper wrote an output or
// left it as it was. Several cases expect it back unchanged, which proves the helper never touched
// that output.
const std::string kUntouched = "untouched";

// --- URIs and rule references -------------------------------------------

TEST(DecomposeUri, SplitsAtTheFirstColonThatIsNoDriveColon) {
  // scheme receives everything up to and including the colon that splits the text, and rest
  // receives everything after it. An empty text gives two empty outputs, and a text without a
  // usable colon gives an empty scheme and the whole text as rest.
  struct Case {
    std::string uri, scheme, rest;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {":", ":", ""},
      {":abc", ":", "abc"},
      {"abc", "", "abc"},
      {"handle:abc", "handle:", "abc"},
      {"ab:c:d", "ab:", "c:d"},
      // A single letter before the first colon is a drive letter.
      {"a:b", "", "a:b"},
      {"C:", "", "C:"},
      {"C:/dir/f.rule:Top", "C:/dir/f.rule:", "Top"},
      {"C:/dir/f.rule:Top:More", "C:/dir/f.rule:", "Top:More"},
      // ... also after nothing but separators of either kind ...
      {"/c:/x", "", "/c:/x"},
      {"/a:b:c", "/a:b:", "c"},
      {"\\/a:b:c", "\\/a:b:", "c"},
      // ... but not after anything else, and a digit is no letter.
      {"ab/c:d", "ab/c:", "d"},
      {"/ab:c", "/ab:", "c"},
      {"x/a:b", "x/a:", "b"},
      {"1:x", "1:", "x"},
      // Only the first colon is tested for a drive.
      {"include:C:/x", "include:", "C:/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("uri \"" + c.uri + "\"");
    // Both outputs start as the sentinel, so a case that expects "" proves decompose_uri clears an
    // output rather than skipping it. For example, "abc" gives scheme "" and rest "abc".
    std::string scheme = kUntouched, rest = kUntouched;
    decompose_uri(c.uri, scheme, rest);
    EXPECT_EQ(scheme, c.scheme);
    EXPECT_EQ(rest, c.rest);
  }
}

// The overload with four outputs takes the scheme as above. It then splits the remainder at its
// own first non-drive colon into a file path and a rule. The file path is split at its last
// separator of either kind. Tracing "include:C:/x/y.rule:Baz": scheme "include:", then
// "C:/x/y.rule" and "Baz", then dir "C:/x/" and base "y.rule". Without a file part, dir and base
// come back empty.
TEST(DecomposeUri, SplitsAFullReferenceIntoSchemeFolderFileAndRule) {
  struct Case {
    std::string uri, scheme, dir, base, rule;
  };
  const std::vector<Case> cases = {
      {"include:../x/y.rule:Baz", "include:", "../x/", "y.rule", "Baz"},
      {"include:y.rule:Baz", "include:", "", "y.rule", "Baz"},
      {"include:..\\x\\y.rule:Baz", "include:", "..\\x\\", "y.rule", "Baz"},
      {"include:C:/x/y.rule:Baz", "include:", "C:/x/", "y.rule", "Baz"},
      {"factory:dates", "factory:", "", "", "dates"},
      {"Name", "", "", "", "Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("uri \"" + c.uri + "\"");
    std::string scheme = kUntouched, dir = kUntouched, base = kUntouched,
                rule = kUntouched;
    decompose_uri(c.uri, scheme, dir, base, rule);
    EXPECT_EQ(scheme, c.scheme);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(rule, c.rule);
  }
}

// gram is the file part before the rule colon, with that colon dropped. Only when there is no file
// part at all does the default grammar fill in. That is why ":Baz" yields an empty gram rather
// than the default.
TEST(GetGramAndRuleFile, FallsBackToTheDefaultGrammarWithoutAFilePart) {
  struct Case {
    std::string uri, rule, gram;
  };
  const std::string default_gram = "/r/main.rule";
  const std::vector<Case> cases = {
      {"Foo", "Foo", "/r/main.rule"},
      {"/r/x/y.rule:Baz", "Baz", "/r/x/y.rule"},
      {"C:/r/y.rule:Baz", "Baz", "C:/r/y.rule"},
      // A drive-letter colon alone is no file part.
      {"C:Baz", "C:Baz", "/r/main.rule"},
      // An empty file part is still a file part.
      {":Baz", "Baz", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("uri \"" + c.uri + "\"");
    std::string rule = kUntouched, gram = kUntouched;
    get_gram_and_rule_file(c.uri, default_gram, rule, gram);
    EXPECT_EQ(rule, c.rule);
    EXPECT_EQ(gram, c.gram);
  }
}

// Each call reads one whitespace-separated token after skipping blanks. It reports a context only
// when that token starts with '{' and ends with '}', and then ctx gets the text between them.
// Otherwise ctx gets the raw token, so "plain text" leaves "plain" and reads no further. When only
// blanks or nothing remain, ctx becomes "".
TEST(GetLocalContextFromStream, AcceptsOnlyATokenInBraces) {
  struct Case {
    std::string text;
    bool found;
    std::string ctx;
  };
  const std::vector<Case> cases = {
      {"{A.B} rest", true, "A.B"},
      {"  \t{A}", true, "A"},
      {"{}", true, ""},
      {"{x", false, "{x"},
      {"}", false, "}"},
      {"{", false, "{"},
      {"x}", false, "x}"},
      {"plain text", false, "plain"},
      {"", false, ""},
      {"   ", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    std::stringstream in(c.text);
    std::string ctx = kUntouched;
    EXPECT_EQ(get_local_context_from_stream(in, ctx), c.found);
    EXPECT_EQ(ctx, c.ctx);
  }
}

// Calls on one stream walk through it: each call consumes exactly one token. So the third call
// returns the non-context "x", and the fourth, at the end of the stream, empties ctx.
TEST(GetLocalContextFromStream, ConsumesOneTokenPerCall) {
  std::stringstream in("{A} {B.C} x");
  std::string ctx;
  EXPECT_TRUE(get_local_context_from_stream(in, ctx));
  EXPECT_EQ(ctx, "A");
  EXPECT_TRUE(get_local_context_from_stream(in, ctx));
  EXPECT_EQ(ctx, "B.C");
  EXPECT_FALSE(get_local_context_from_stream(in, ctx));
  EXPECT_EQ(ctx, "x");
  EXPECT_FALSE(get_local_context_from_stream(in, ctx));
  EXPECT_EQ(ctx, "");
}

// After the context token, only the next token is split as a URI. So "handle:abc more" gives rest
// "abc", and "{A}" with nothing after it gives empty scheme and rest. A drive colon in that token
// is skipped just as in decompose_uri.
TEST(DecomposeUriWithLocalContext, SplitsTheTokenAfterTheContext) {
  struct Case {
    std::string text;
    bool found;
    std::string ctx, scheme, rest;
  };
  const std::vector<Case> cases = {
      {"{A.B} factory:dates", true, "A.B", "factory:", "dates"},
      {"{A.B}   handle:abc more", true, "A.B", "handle:", "abc"},
      {"{} x = 'y'", true, "", "", "x"},
      {"{A}", true, "A", "", ""},
      {"{A} C:/x/f.rule:Top", true, "A", "C:/x/f.rule:", "Top"},
      // Without a context scheme and rest stay as they were.
      {"x = 'y'", false, "x", kUntouched, kUntouched},
      {"", false, "", kUntouched, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    std::string ctx = kUntouched, scheme = kUntouched, rest = kUntouched;
    EXPECT_EQ(decompose_uri_with_local_context(c.text, ctx, scheme, rest),
              c.found);
    EXPECT_EQ(ctx, c.ctx);
    EXPECT_EQ(scheme, c.scheme);
    EXPECT_EQ(rest, c.rest);
  }
}

// Positions outside the string must give false without reading outside it;
// the long strings live on the heap so that the sanitizer build sees any
// stray read.
TEST(IsWindowsDrive, TestsTheLetterBeforeThePositionAndNeverReadsOutside) {
  // colon_pos is a long, so negative, LONG_MIN and LONG_MAX positions can be passed straight in.
  // The byte before the position must be a letter, and every byte before that letter must be a
  // separator. For example, "\\/\\c:" at 4 tests 'c' at index 3, preceded only by slashes and
  // backslashes.
  struct Case {
    std::string name, s;
    long colon_pos;
    bool expected;
  };
  // long_drive is 40 slashes followed by "c:", so its letter sits at index 40 and position 41
  // points at the colon.
  const std::string long_separators(40, '/');
  const std::string long_drive = long_separators + "c:";
  const std::vector<Case> cases = {
      {"drive", "C:/x", 1, true},
      {"lower-case drive", "c:/x", 1, true},
      {"after a slash", "/c:/x", 2, true},
      {"after mixed separators", "\\/\\c:", 4, true},
      {"after many separators", long_drive, 41, true},
      {"two letters", "ab:", 2, false},
      {"letter after a non-separator", "x/a:", 3, false},
      {"digit", "1:", 1, false},
      {"colon before the colon", "C:", 2, false},
      {"position 0", "C:", 0, false},
      {"position -1", "C:", -1, false},
      {"position -5", long_drive, -5, false},
      {"LONG_MIN", long_drive, LONG_MIN, false},
      // The byte before the position is the last byte: it can be tested.
      {"position at the end", "/C", 2, true},
      {"just beyond the end", "C:", 3, false},
      {"far beyond the end", long_separators, 1000, false},
      {"LONG_MAX", long_drive, LONG_MAX, false},
      {"empty, position 0", "", 0, false},
      {"empty, position 1", "", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_windows_drive(c.s, c.colon_pos), c.expected);
  }
}

TEST(GetPrevContextAndLastTwoRules, SplitsAtTheLastTwoDots) {
  struct Case {
    std::string ctx, prev, second_last, last;
  };
  // prev is everything before the last dot, and last is everything after it. second_last is the
  // piece between the last two dots; with a single dot it is the whole prev. Tracing "A.B.C": prev
  // "A.B", second_last "B", last "C". Without a dot, only last is filled.
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {"A", "", "", "A"},
      {"A.B", "A", "A", "B"},
      {"A.B.C", "A.B", "B", "C"},
      {"A.B.C.D", "A.B.C", "C", "D"},
      {".A", "", "", "A"},
      {"A.", "A", "A", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ctx \"" + c.ctx + "\"");
    std::string prev = kUntouched, second_last = kUntouched,
                last = kUntouched;
    get_prev_context_and_last_two_rules(c.ctx, prev, second_last, last);
    EXPECT_EQ(prev, c.prev);
    EXPECT_EQ(second_last, c.second_last);
    EXPECT_EQ(last, c.last);
  }
}

// --- Paths ----------------------------------------------------------------

TEST(GetBaseAndDirName, SplitsAfterTheLaterSeparatorOfEitherKind) {
  // last_separator is the index rfind_forward_or_backward_slash must return for the same path, or
  // npos when the path has no separator. dir keeps that separator, so dir followed by base always
  // rebuilds the path.
  struct Case {
    std::string path, dir, base;
    std::string::size_type last_separator;
  };
  const auto npos = std::string::npos;
  const std::vector<Case> cases = {
      {"file", "", "file", npos},
      {"", "", "", npos},
      {"dir/", "dir/", "", 3},
      {"/", "/", "", 0},
      {"/x/y.rule", "/x/", "y.rule", 2},
      {"a/b\\c", "a/b\\", "c", 3},
      {"a\\b/c", "a\\b/", "c", 3},
      {"C:\\r\\f.rule", "C:\\r\\", "f.rule", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    std::string dir = kUntouched, base = kUntouched;
    get_base_and_dir_name(c.path, dir, base);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(rfind_forward_or_backward_slash(c.path), c.last_separator);
  }
}

// The dir output is the very string passed as the path. The expected base shows that the split
// reads the input before it overwrites it.
TEST(GetBaseAndDirName, AllowsTheOutputToBeTheInput) {
  std::string path = "/x/y.rule", base;
  get_base_and_dir_name(path, path, base);
  EXPECT_EQ(path, "/x/");
  EXPECT_EQ(base, "y.rule");
}

// Backslashes turn into '/' and runs of slashes collapse to one. "." and ".." are left in place,
// as "/a//./b/../f" shows. The final name after the folder comes out unchanged.
TEST(NormalizeFullPath, NormalisesOnlyTheFolderPart) {
  struct Case {
    std::string path, expected;
  };
  const std::vector<Case> cases = {
      {"C:\\a\\\\b\\f.rule", "C:/a/b/f.rule"},
      {"/a//./b/../f", "/a/./b/../f"},
      {"//a", "/a"},
      {"dir\\\\", "dir/"},
      {"f.rule", "f.rule"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    EXPECT_EQ(normalize_full_path(c.path), c.expected);
  }
}

TEST(SlashHelpers, CollapseForwardSlashesAndTurnBackslashes) {
  struct Case {
    std::string in, collapsed, forward;
  };
  // remove_duplicated_forward_slashes collapses only runs of '/' and leaves backslashes alone.
  // normalize_back_slashes replaces each backslash with '/' one for one, without collapsing. So in
  // "/\\/" the backslash breaks the run for the first helper.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"a//b///c/", "a/b/c/", "a//b///c/"},
      {"a\\\\b", "a\\\\b", "a//b"},
      {"/\\/", "/\\/", "///"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.in + "\"");
    // Each helper works in place, so each one gets its own copy of the input.
    std::string collapsed = c.in, forward = c.in;
    remove_duplicated_forward_slashes(collapsed);
    normalize_back_slashes(forward);
    EXPECT_EQ(collapsed, c.collapsed);
    EXPECT_EQ(forward, c.forward);
  }
}

TEST(NormalizeDir, GivesAFolderFormEndingInASlash) {
  struct Case {
    std::string in, expected;
  };
  // The result always ends in exactly one '/', with backslashes turned and runs of slashes
  // collapsed. A text that does not start with '/' or '.' gets "./" in front. So "a/b" becomes
  // "./a/b/" while ".hidden" only gains the final slash, and "" becomes "./".
  const std::vector<Case> cases = {
      {"", "./"},
      {"a/b", "./a/b/"},
      {"/x//", "/x/"},
      {".hidden", ".hidden/"},
      {".", "./"},
      {"a\\b\\", "./a/b/"},
      {"..\\x", "../x/"},
      {"\\\\", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("in \"" + c.in + "\"");
    std::string out = kUntouched;
    normalize_dir(c.in, out);
    EXPECT_EQ(out, c.expected);
    // The same string is passed as input and output, and the result must match the separate-output
    // call.
    std::string same = c.in;
    normalize_dir(same, same);
    EXPECT_EQ(same, c.expected);
  }
}

TEST(RemoveRelativePathsFromPath, CanonicalisesAbsoluteFolderPaths) {
  struct Case {
    std::string path;
    bool ok;
    std::string expected;
  };
  // Only paths that start and end with '/' are accepted. "." entries drop, and each ".." removes
  // the folder before it, while doubled slashes stay. Tracing "/a/./b/../c/": "." goes, "b/.."
  // cancels, leaving "/a/c/". A ".." above the root, or any other shape, returns false and leaves
  // out as the sentinel.
  const std::vector<Case> cases = {
      {"/a/./b/../c/", true, "/a/c/"},
      {"/a//b/", true, "/a//b/"},
      {"/", true, "/"},
      {"/./", true, "/"},
      {"/a/b/../../", true, "/"},
      {"/a/../b/./", true, "/b/"},
      {"/../", false, kUntouched},
      {"/a/../../", false, kUntouched},
      {"/a", false, kUntouched},
      {"/a/b", false, kUntouched},
      {"a/b/", false, kUntouched},
      {"./a/", false, kUntouched},
      {"", false, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    std::string out = kUntouched;
    EXPECT_EQ(remove_relative_paths_from_path(c.path, out), c.ok);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(GetFullPath, PlacesRelativePathsBehindAnAbsoluteBase) {
  struct Case {
    std::string path, base_dir;
    bool ok;
    std::string expected;
  };
  // A relative path is placed behind base_dir after both are normalised, and an absolute path
  // ignores the base. The result is canonicalised and ends in '/'. Tracing "..\\c" on "\\a\\b\\":
  // "/a/b/../c/" becomes "/a/c/". The call fails when neither side is absolute or when ".." climbs
  // above the root.
  const std::vector<Case> cases = {
      {"x/y", "/base", true, "/base/x/y/"},
      {"", "/base", true, "/base/"},
      {"..", "/a/b", true, "/a/"},
      {"..\\c", "\\a\\b\\", true, "/a/c/"},
      {"/abs/../z", "/base", true, "/z/"},
      {"/abs", "relative", true, "/abs/"},
      {"x", "relative", false, kUntouched},
      {"../..", "/a", false, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\", base \"" + c.base_dir + "\"");
    std::string out = kUntouched;
    EXPECT_EQ(get_full_path(c.path, c.base_dir, out), c.ok);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(GetFullPath, WithoutABaseAcceptsOnlyAbsolutePaths) {
  std::string out = kUntouched;
  EXPECT_FALSE(get_full_path("a/b", out));
  EXPECT_EQ(out, kUntouched);
  EXPECT_TRUE(get_full_path("/a/./b", out));
  EXPECT_EQ(out, "/a/b/");
}

// The folder part is canonicalised and put back before the file name. When that folder is relative
// or climbs above the root, only the file name is returned: "/../f.rule" gives "f.rule". A path
// ending in '/' has an empty file name, so "/a/b/" comes back whole.
TEST(RemoveRelativePaths, KeepsTheBaseAloneWhenTheFolderIsNotCanonical) {
  struct Case {
    std::string path, expected;
  };
  const std::vector<Case> cases = {
      {"/a/./b/../f.rule", "/a/f.rule"},
      {"/a/b/", "/a/b/"},
      {"/../f.rule", "f.rule"},
      {"rel/f.rule", "f.rule"},
      {"f.rule", "f.rule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    EXPECT_EQ(remove_relative_paths(c.path), c.expected);
  }
}

// --- Texts and numbers ----------------------------------------------------

TEST(Trim, RemovesBlanksAndTabsOnly) {
  struct Case {
    std::string in, expected;
  };
  // Only ' ' and '\t' are removed at either end. A newline or carriage return stops the trimming,
  // so " \na" keeps "\na" and "a\r" stays as it is.
  const std::vector<Case> cases = {
      {"  ab \t", "ab"},
      {"\ta b\t ", "a b"},
      {"\t\t", ""},
      {" ", ""},
      {"", ""},
      {"a\n ", "a\n"},
      {" \na", "\na"},
      {"a\r", "a\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.in + "\"");
    std::string s = c.in;
    trim(s);
    EXPECT_EQ(s, c.expected);
  }
}

TEST(RemoveFinalSpace, RemovesOneFinalBlank) {
  struct Case {
    std::string in, expected;
  };
  // The result is a copy with at most one trailing ' ' removed. A trailing tab is kept.
  const std::vector<Case> cases = {
      {"ab  ", "ab "}, {"ab ", "ab"}, {"ab", "ab"},
      {"ab\t", "ab\t"}, {" ", ""},    {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.in + "\"");
    EXPECT_EQ(remove_final_space(c.in), c.expected);
  }
}

TEST(RemoveBackslashes, KeepsEachEscapedByteLiterally) {
  struct Case {
    std::string in, expected;
  };
  // Each backslash is dropped and the byte after it is kept as it is, even when that byte is
  // another backslash. Three backslashes and a bar give one backslash and a bar: the first escapes
  // the second, and the third escapes the bar. A lone final backslash is simply dropped.
  const std::vector<Case> cases = {
      {"a\\|b", "a|b"},
      {"\\\\", "\\"},
      {"\\\\a", "\\a"},
      {"\\\\\\|", "\\|"},
      {"ab\\", "ab"},
      {"\\\\\\", "\\"},
      {"\\", ""},
      {"", ""},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.in + "\"");
    std::string s = c.in;
    remove_backslashes(s);
    EXPECT_EQ(s, c.expected);
  }
}

TEST(SplitOnEqual, SplitsAtTheFirstEqualSign) {
  struct Case {
    std::string in, left, right;
  };
  // Without any '=', both outputs receive the whole text, as "abc" shows.
  const std::vector<Case> cases = {
      {"a=b", "a", "b"},     {"a=b=c", "a", "b=c"}, {"=x", "", "x"},
      {"x=", "x", ""},       {"abc", "abc", "abc"}, {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.in + "\"");
    std::string left = kUntouched, right = kUntouched;
    split_on_equal(c.in, left, right);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
}

TEST(ToDouble, ReadsALeadingNumber) {
  struct Case {
    std::string in;
    double expected;
  };
  const std::vector<Case> cases = {
      {"0.5", 0.5}, {".5", 0.5}, {"3", 3.0}, {"-2.25", -2.25},
      {"  \t7", 7.0},
      // Nothing checks that the whole text is a number.
      {"1.5abc", 1.5}, {"2 3", 2.0},
  };
  // value starts at -1.0, so the check proves that the overload with an output writes the parsed
  // number. Both is_double overloads must agree with to_double on the same text.
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.in + "\"");
    double value = -1.0;
    EXPECT_TRUE(is_double(c.in, value));
    EXPECT_EQ(value, c.expected);
    EXPECT_TRUE(is_double(c.in));
    EXPECT_EQ(to_double(c.in), c.expected);
  }
}

TEST(ToDouble, ThrowsValueErrorWhenNoNumberCanBeRead) {
  // The loop variable is a std::string built from each literal, so the concatenation below works.
  // The expected what() text is the fixed message with the input appended directly, with no
  // separator.
  for (const std::string text : {"abc", "", "   ", "-", "x1"}) {
    SCOPED_TRACE("text \"" + text + "\"");
    EXPECT_FALSE(is_double(text));
    try {
      to_double(text);
      ADD_FAILURE() << "no value_error";
    } catch (const value_error& e) {
      EXPECT_STREQ(e.what(),
                   value_error("Could not convert to double:" + text).what());
    }
  }
}

// --- Text files -----------------------------------------------------------

// A fresh temporary folder per test, removed with everything in it.
class TextFileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer, which &templ[0]
  // provides. If it fails, ASSERT_NE ends SetUp and the test before dir_ is set.
  void SetUp() override {
    std::string templ =
        (std::filesystem::temp_directory_path() / "string_utils_XXXXXX")
            .string();
    ASSERT_NE(mkdtemp(&templ[0]), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    // dir_ stays empty when SetUp failed, and the guard then skips remove_all.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // The file is written in binary, so the bytes land exactly as given. Writing the same name again
  // replaces the earlier content, which the loops below rely on.
  std::string write_file(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
  }
  std::string dir_;
};

TEST_F(TextFileTest, AppendsEveryLineWithALineEnd) {
  struct Case {
    std::string name, content, appended;
  };
  // Each line is appended with a '\n' ending, including a final line that had none, and a "\r"
  // before it is kept. An empty file appends nothing. out starts with "before|" to show that the
  // text is appended, not assigned. Both the error-code variant and the throwing variant must give
  // the same result.
  const std::vector<Case> cases = {
      {"lines", "a\nb\n", "a\nb\n"},
      {"no final line end", "a\nb", "a\nb\n"},
      {"empty", "", ""},
      {"empty lines", "\n\n", "\n\n"},
      {"carriage returns", "a\r\nb\r\n", "a\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_file("f", c.content);
    std::string out = "before|";
    EXPECT_EQ(read_text_file_into_string_err_code(path, out), 0);
    EXPECT_EQ(out, "before|" + c.appended);
    out = "before|";
    read_text_file_into_string(path, out);
    EXPECT_EQ(out, "before|" + c.appended);
  }
}

// The second file's text goes after the first. The line end that the first file lacked is added
// before "c".
TEST_F(TextFileTest, TwoReadsIntoOneStringConcatenate) {
  const std::string first = write_file("first", "a\nb");
  const std::string second = write_file("second", "c\n");
  std::string out;
  EXPECT_EQ(read_text_file_into_string_err_code(first, out), 0);
  EXPECT_EQ(read_text_file_into_string_err_code(second, out), 0);
  EXPECT_EQ(out, "a\nb\nc\n");
}

// A folder opens like a file but cannot be read: it must be an error, not an
// empty file.
TEST_F(TextFileTest, AMissingFileOrAFolderIsAReadError) {
  struct Case {
    std::string name, path;
  };
  // For both paths, the error-code variant returns 1 and the throwing variant raises io_exception
  // with the path in its message. In neither case is anything appended to out, even after the
  // exception.
  const std::vector<Case> cases = {
      {"missing file", dir_ + "/missing.rule"},
      {"folder", dir_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = kUntouched;
    EXPECT_EQ(read_text_file_into_string_err_code(c.path, out), 1);
    EXPECT_EQ(out, kUntouched);
    try {
      read_text_file_into_string(c.path, out);
      ADD_FAILURE() << "no io_exception";
    } catch (const io_exception& e) {
      EXPECT_STREQ(
          e.what(),
          io_exception("Couldn't open file:" + c.path + " for reading").what());
    }
    EXPECT_EQ(out, kUntouched);
  }
}

}  // namespace
