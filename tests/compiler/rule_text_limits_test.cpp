// The cap on the rule text of one compile (the main text and its included
// files together), at its edges with a lowered cap and with the real one on a
// sparse file far above it; and the packed form in which rule tables keep
// rules, read back field by field.
#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler.h"
#include "compiler_test_util.h"
#include "error_of.h"
#include "fst_cmp.h"
#include "packed_rule.h"
#include "temp_folder.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

// Lowers the rule text cap for one test and puts it back.
class rule_text_cap {
 public:
  explicit rule_text_cap(std::size_t bytes)
      : old_(compiler_internal::max_rule_text_bytes) {
    compiler_internal::max_rule_text_bytes = bytes;
  }
  ~rule_text_cap() { compiler_internal::max_rule_text_bytes = old_; }

 private:
  std::size_t old_;
};

std::string compile_error(const std::string& text, const std::string& path) {
  return error_of([&] {
    compiler c{cmp_params_t()};
    c.compile(text, path);
  });
}

std::string too_large(std::size_t bytes, std::size_t cap) {
  return rule_syntax_error("Rule text too large: " + std::to_string(bytes) +
                           " bytes, more than the limit of " +
                           std::to_string(cap) +
                           " bytes of rule text in one compile")
      .what();
}

std::string include_too_large(const std::string& main_path,
                              const std::string& file, std::size_t file_bytes,
                              std::size_t total, std::size_t cap,
                              int column = 11) {
  syntax_error_info_t where;
  where.file = main_path;
  where.line = 1;
  where.column = column;  // of the reference's "$"
  where.msg = "Rule text too large: the included rule file " + file +
              " holds " + std::to_string(file_bytes) +
              " bytes, which brings the rule text of this compile to " +
              std::to_string(total) + " bytes, more than the limit of " +
              std::to_string(cap) + " bytes of rule text in one compile";
  return rule_syntax_error(where).what();
}

// "TopRule = a;" padded with blanks to `bytes` bytes.
std::string main_text(std::size_t bytes) {
  std::string text = "TopRule = a;";
  text.resize(bytes, ' ');
  return text;
}

TEST(RuleTextCap, MainTextAtTheCapIsReadOneByteMoreIsNot) {
  const std::size_t cap = 64;
  rule_text_cap lowered(cap);
  EXPECT_EQ(compile_error(main_text(cap), "/r/main.rule"), "");
  EXPECT_EQ(compile_error(main_text(cap + 1), "/r/main.rule"),
            too_large(cap + 1, cap));
  // Refused before it is parsed: a text that would be a syntax error gets
  // the size's message.
  EXPECT_EQ(compile_error(std::string(cap + 1, ';'), "/r/main.rule"),
            too_large(cap + 1, cap));
}

TEST(RuleTextCap, IncludedFilesCountWithTheMainText) {
  const std::size_t cap = 64;
  rule_text_cap lowered(cap);
  temp_folder folder;
  const std::string main_path = folder.path("main.rule");
  const std::string top = "TopRule = $include:a.rule:R $include:b.rule:R;";
  const std::string rule = "R = a;";
  struct include_case {
    const char* name;
    std::size_t a_bytes, b_bytes;  // sizes of the two included files
    std::string expected;          // "" when accepted
  };
  const std::size_t left = cap - top.size();  // for the two files
  const std::vector<include_case> cases = {
      {"the three texts at the cap", left / 2, left - left / 2, ""},
      {"one byte over in the second file", left / 2, left - left / 2 + 1,
       include_too_large(main_path, folder.path("b.rule"), left - left / 2 + 1,
                         cap + 1, cap, 29)},
      {"one file alone over the cap", cap + 1, 10,
       include_too_large(main_path, folder.path("a.rule"), cap + 1,
                         top.size() + cap + 1, cap)},
  };
  for (const include_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string a = rule, b = rule;
    a.resize(c.a_bytes, ' ');
    b.resize(c.b_bytes, ' ');
    folder.write("a.rule", a);
    folder.write("b.rule", b);
    EXPECT_EQ(compile_error(top, main_path), c.expected);
  }
}

// With the real cap: a sparse file of 1 GiB is refused by its size, so the
// compile neither reads nor holds it (the test would take seconds and a
// gigabyte otherwise).
TEST(RuleTextCap, AHugeSparseIncludedFileIsRefusedUnread) {
  temp_folder folder;
  const std::string big = folder.path("big.rule");
  folder.write("big.rule", "R = a;");
  const std::size_t size = std::size_t{1} << 30;
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(size)), 0);
  const std::string main_path = folder.path("main.rule");
  const std::string top = "TopRule = $include:big.rule:R;";
  EXPECT_EQ(compile_error(top, main_path),
            include_too_large(main_path, big, size, top.size() + size,
                              MAX_RULE_TEXT_BYTES));
  // The next compile is as usual.
  EXPECT_EQ(compile_error("TopRule = a;", main_path), "");
}

TEST(RuleTextCap, FilesAndStreamsOfTheCompileRoad) {
  const std::size_t cap = 64;
  rule_text_cap lowered(cap);
  temp_folder folder;
  file_arguments_t args;
  args.rule_file = folder.path("main.rule");

  folder.write("main.rule", main_text(cap));
  fst_cmp at_cap;
  EXPECT_EQ(error_of([&] { at_cap.compile_from_file(args); }), "");
  std::istringstream stream_at_cap(main_text(cap));
  EXPECT_EQ(error_of([&] { at_cap.compile_from_stream(stream_at_cap, args.rule_file); }), "");

  folder.write("main.rule", main_text(cap + 1));
  fst_cmp over;
  EXPECT_EQ(error_of([&] { over.compile_from_file(args); }),
            too_large(cap + 1, cap));
  std::istringstream stream_over(main_text(10 * cap));
  EXPECT_EQ(error_of([&] { over.compile_from_stream(stream_over, args.rule_file); }),
            rule_syntax_error("Rule text too large: more than the limit of " +
                              std::to_string(cap) +
                              " bytes of rule text in one compile")
                .what());
}

// Every field of every element comes back as it was packed, whatever it
// holds: usual and unusual values, places in the rule's own file and in
// others, messages, kinds outside the known ones.
TEST(PackedRule, ElementsComeBackFieldByField) {
  auto element = [](int kind, const std::string& value, const std::string& file = "",
                    int line = -1, int column = -1, const std::string& msg = "") {
    element_t e;
    e.kind = kind;
    e.value = value;
    e.file = file;
    e.line = line;
    e.column = column;
    e.msg = msg;
    return e;
  };
  const std::string own = "/r/main.rule";
  const element_list_t list = {
      element(RULENAME_ELTYPE, "x"),
      element(OPENPARENT_ELTYPE, "("),
      element(OPENPARENT_ELTYPE, "[not the usual]"),
      element(CLOSEPARENT_ELTYPE, ""),
      element(WORD_ELTYPE, "a"),
      element(WORD_ELTYPE, std::string(1, '\0')),
      element(WORD_ELTYPE, "\xC3\xA9"),
      element(SIGMA_ELTYPE, "\xCF\x83"),
      element(RULEREF_ELTYPE, "y", own, 3, 7),
      element(RULEREF_ELTYPE, "/o/b.rule:Z", "/o/other.rule", 200000, 130),
      element(RULEREF_ELTYPE, "w03"),
      element(NLRETURN_ELTYPE, "v = 'b'", "", -1, -1, "a message"),
      element(WEIGHT_ELTYPE, std::string(300, '9')),
      element(OR_ELTYPE, "|"), element(OPTIONAL_ELTYPE, "?"),
      element(KLEENE_ELTYPE, "*"), element(PLUS_KLEENE_ELTYPE, "+"),
      element(UNDEFINED_ELTYPE, ""), element(30, "thirty"),
      element(31, ""), element(-5, "below"), element(1000, "", "f", 0, 0),
      element(ENDRULEDEF_ELTYPE, ";"),
  };
  const packed_rule packed = packed_rule::pack(list, own);
  const element_list_t back = packed.unpack("x", own);
  ASSERT_EQ(back.size(), list.size());
  auto b = back.begin();
  for (const element_t& e : list) {
    SCOPED_TRACE("element of kind " + std::to_string(e.kind) + ", value " + e.value);
    EXPECT_EQ(b->kind, e.kind);
    EXPECT_EQ(b->value, e.value);
    EXPECT_EQ(b->file, e.file);
    EXPECT_EQ(b->line, e.line);
    EXPECT_EQ(b->column, e.column);
    EXPECT_EQ(b->msg, e.msg);
    ++b;
  }
  // A small rule packs into a few bytes: "r1 = a;" is nine.
  compiler_test::parse_outcome out;
  compiler_test::parse_text("r1 = a;", out);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.rules.at("r1").body.size_in_bytes(), 9u);
  EXPECT_EQ(out.rule("r1"), "NAME[r1] ( ( 'a' ) ' ' ) ;");
}

}  // namespace
