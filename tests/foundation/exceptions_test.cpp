/*
 * Checks the engine's exception classes and the JSON documents their what() returns. Each class is
 * tested for a plain message, a positioned syntax_error_info_t and default construction. Further
 * tests cover how the position members are written, escaping, copies, the free conversion
 * function, and error_text's mapping of out-of-memory failures. ERROR_CASE builds one table row of
 * lambdas per class, so a single loop covers every class by name.
 */
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace {

// How each class builds its three documents, with the full base message the
// class must carry.
struct error_class_case {
  // Class name as text, used only for SCOPED_TRACE.
  const char* name;
  // Expected get_base_message(), which also becomes the "exception" member of the document.
  std::string full_base;
  std::function<std::string()> base_of;
  std::function<void(const std::string&)> throw_message;
  std::function<void(const syntax_error_info_t&)> throw_positioned;
  std::function<void()> throw_default;
};

// #cls turns the class name into the trace text. Each lambda constructs and throws a fresh object
// of the class.
#define ERROR_CASE(cls, base)                                            \
  error_class_case {                                                     \
    #cls, base, [] { return cls::get_base_message(); },                  \
        [](const std::string& m) { throw cls(m); },                      \
        [](const syntax_error_info_t& i) { throw cls(i); },              \
        [] { throw cls(); }                                              \
  }

const std::vector<error_class_case>& all_error_classes() {
  static const std::vector<error_class_case> cases = {
      ERROR_CASE(regression_test_exception,
                 "Exception. Errors found in execution of regression test"),
      ERROR_CASE(bad_mix_of_arguments,
                 "Exception. Incompatible options used in the command line"),
      ERROR_CASE(number_not_an_integer,
                 "Exception. Command line option number must be an integer"),
      ERROR_CASE(no_output_symbols_in_fst,
                 "Exception. Output Fst symbols table was not found in fst file"),
      ERROR_CASE(no_input_symbols_in_fst,
                 "Exception. Input Fst symbols table was not found in fst file"),
      ERROR_CASE(too_many_args_exception,
                 "Exception. Too many command line arguments"),
      ERROR_CASE(missing_args_exception,
                 "Exception. Missing command line arguments"),
      ERROR_CASE(positional_args_exception,
                 "Exception. Positional agruments error"),
      ERROR_CASE(output_symbol_not_wp,
                 "Exception. In Fst: expected output symbol to be word pause, "
                 "but wasn't"),
      ERROR_CASE(nlreturn_not_in_isymbols,
                 "Exception. In Fst: expected to see nlreturn among input symbols"),
      ERROR_CASE(nlreturn_not_in_osymbols,
                 "Exception. In Fst: expected to see nlreturn among onput symbols"),
      ERROR_CASE(state_index_out_of_range,
                 "Exception. state_index out of the range of fst"),
      ERROR_CASE(arc_index_out_of_range,
                 "Exception. arc_index out of range of state"),
      ERROR_CASE(fst_exception, "Exception. unknown fst exception"),
      ERROR_CASE(rule_syntax_error, "Exception. Rule Syntax Error"),
      ERROR_CASE(cyclic_fst, "Exception. Cyclic fst"),
      ERROR_CASE(epsilon_cyclic_fst, "Exception. Epsilon cyclic fst"),
      ERROR_CASE(value_error, "Exception. Value Error"),
      ERROR_CASE(io_exception, "Exception. Input/output error"),
      ERROR_CASE(bad_format, "Exception. String has bad format"),
      ERROR_CASE(vocab_error, "Exception. Vocabulary or symbols error"),
      ERROR_CASE(no_top_rule,
                 "Exception. Vocabulary or symbols error. Top rule definition "
                 "was not found"),
      ERROR_CASE(could_not_get_app_dir,
                 "Exception. Could not get application directory"),
      ERROR_CASE(uninitialized_nl_variable,
                 "Exception. Uninitialized or undefined nl varaible during "
                 "parsing"),
  };
  return cases;
}

// Runs `thrower` and returns what() as seen through both catch forms.
std::string caught_document(const std::function<void()>& thrower) {
  // Both catch forms must see the same what(). If the thrower does not throw, both strings stay
  // empty.
  std::string via_base, via_std;
  try {
    thrower();
  } catch (base_exception& e) {
    via_base = e.what();
  }
  try {
    thrower();
  } catch (std::exception& e) {
    via_std = e.what();
  }
  EXPECT_EQ(via_base, via_std);
  return via_base;
}

TEST(ErrorClasses, EveryClassHasItsBaseMessageAndDocuments) {
  // Guards the table size, so a class added without a row here fails the test.
  ASSERT_EQ(all_error_classes().size(), 24u);
  for (const auto& c : all_error_classes()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.base_of(), c.full_base);

    // Every message document opens as {"exception":"<base>", followed by the "info" object.
    const std::string base_json = "{\"exception\":\"" + c.full_base + "\", ";
    EXPECT_EQ(caught_document([&] { c.throw_message("went wrong"); }),
              base_json + "\"info\":{\"msg\":\"went wrong\"}}");

    syntax_error_info_t info;
    info.file = "main.rule";
    info.line = 3;
    info.column = 7;
    info.msg = "syntax error";
    EXPECT_EQ(caught_document([&] { c.throw_positioned(info); }),
              base_json +
                  "\"info\":{\"msg\":\"syntax error\", \"file\":\"main.rule\", "
                  "\"line\":3, \"column\":7}}");

    // A default-constructed class gives "{}", unlike a bare base_exception, which gives an empty
    // string.
    EXPECT_EQ(caught_document(c.throw_default), "{}");
  }
}

TEST(ErrorClasses, PositionMembersAppearOnlyWhenGiven) {
  struct position_case {
    const char* name;
    std::string file;
    int line;
    int column;
    std::string info;
  };
  // Only -1 means absent. Zeros and -2 are written, an empty file name is left out, and members
  // keep the order msg, file, line, column.
  const std::vector<position_case> cases = {
      {"nothing given", "", -1, -1, "{\"msg\":\"m\"}"},
      {"file and line", "main.rule", 3, -1,
       "{\"msg\":\"m\", \"file\":\"main.rule\", \"line\":3}"},
      {"zeros are written", "", 0, 0, "{\"msg\":\"m\", \"line\":0, \"column\":0}"},
      {"other negatives are written", "", -2, -1, "{\"msg\":\"m\", \"line\":-2}"},
      {"column without line", "", -1, 5, "{\"msg\":\"m\", \"column\":5}"},
      {"file alone", "a/b.rule", -1, -1,
       "{\"msg\":\"m\", \"file\":\"a/b.rule\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    syntax_error_info_t info;
    info.file = c.file;
    info.line = c.line;
    info.column = c.column;
    info.msg = "m";
    EXPECT_EQ(rule_syntax_error(info).what(),
              "{\"exception\":\"Exception. Rule Syntax Error\", \"info\":" +
                  c.info + "}");
  }
}

TEST(ErrorClasses, UnpositionedRecordGivesTheMessageDocument) {
  syntax_error_info_t info;  // defaults: no file, no line, no column
  info.msg = "plain";
  // A record with no position writes the same document as the message constructor.
  EXPECT_STREQ(value_error(info).what(), value_error("plain").what());
}

TEST(ErrorClasses, MessagesAreEscapedOntoOneLine) {
  // The quote, backslash, newline and tab become \", \\, \n and \t, so the document fits on one
  // line.
  const std::string doc =
      fst_exception("say \"hi\"\\\nnext\tline").what();
  EXPECT_EQ(doc,
            "{\"exception\":\"Exception. unknown fst exception\", "
            "\"info\":{\"msg\":\"say \\\"hi\\\"\\\\\\nnext\\tline\"}}");
  EXPECT_EQ(doc.find('\n'), std::string::npos);
}

TEST(ErrorClasses, EmptyMessageKeepsTheMsgMember) {
  // An empty message still writes an empty "msg" member.
  EXPECT_STREQ(io_exception("").what(),
               "{\"exception\":\"Exception. Input/output error\", "
               "\"info\":{\"msg\":\"\"}}");
}

TEST(ErrorClasses, NoTopRuleReportsItsOwnDocument) {
  // no_top_rule carries its own, longer base message, and reading it through a vocab_error
  // reference still gives that document.
  const no_top_rule e("TopRule missing");
  EXPECT_STREQ(e.what(),
               "{\"exception\":\"Exception. Vocabulary or symbols error. Top "
               "rule definition was not found\", \"info\":{\"msg\":\"TopRule "
               "missing\"}}");
  const vocab_error& as_parent = e;
  EXPECT_STREQ(as_parent.what(), e.what());
}

TEST(ErrorClasses, CopiesKeepTheDocument) {
  value_error original("Size of fsts is expected to be greater than 0, but it is not");
  // A copy carries the same document as the original.
  value_error copy = original;
  EXPECT_STREQ(copy.what(),
               "{\"exception\":\"Exception. Value Error\", \"info\":{\"msg\":"
               "\"Size of fsts is expected to be greater than 0, but it is "
               "not\"}}");
}

TEST(ErrorDocuments, FreeFunctionsReplaceTheOutput) {
  std::string out = "old text";
  const std::string msg = "Exception after runing union";
  // The output string is overwritten: the "old text" does not survive.
  convert_error_message_to_json("Exception. unknown fst exception", msg, out);
  EXPECT_EQ(out,
            "{\"exception\":\"Exception. unknown fst exception\", "
            "\"info\":{\"msg\":\"Exception after runing union\"}}");

  syntax_error_info_t info;
  info.file = "main.rule";
  info.line = 3;
  info.msg = "syntax error";
  convert_error_message_to_json("Exception. Rule Syntax Error", info, out);
  EXPECT_EQ(out,
            "{\"exception\":\"Exception. Rule Syntax Error\", "
            "\"info\":{\"msg\":\"syntax error\", \"file\":\"main.rule\", "
            "\"line\":3}}");
}

TEST(ErrorClasses, BareBaseIsEmpty) {
  // Unlike the derived classes, a default base_exception has an empty what(), and its base message
  // lacks the ". " suffix the others add.
  EXPECT_STREQ(base_exception().what(), "");
  EXPECT_EQ(base_exception::get_base_message(), "Exception");
}

}  // namespace

namespace {

// Running out of memory is reported as a Value Error with its own message,
// whatever the standard library called it; every other exception keeps
// its what().
TEST(ErrorText, OutOfMemoryIsReportedAsAnEngineError) {
  // The expected document is built the same way error_text is expected to build it, from
  // OUT_OF_MEMORY_MESSAGE wrapped in value_error.
  const std::string out_of_memory =
      value_error(std::string(OUT_OF_MEMORY_MESSAGE)).what();
  EXPECT_EQ(out_of_memory,
            "{\"exception\":\"Exception. Value Error\", \"info\":{\"msg\":\"Out of "
            "memory: the call needed more memory than the process could get, "
            "and was abandoned\"}}");
  struct text_case {
    const char* name;
    std::function<void()> fail;
    std::string expected;
  };
  // std::bad_array_new_length derives from std::bad_alloc. Asking a vector or string for more than
  // max_size() throws std::length_error, so that failure must map to the same document too.
  const std::vector<text_case> cases = {
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, out_of_memory},
      {"an array of negative length", [] { throw std::bad_array_new_length(); },
       out_of_memory},
      {"a vector asked for more than it can hold",
       [] {
         std::vector<int> v;
         v.reserve(v.max_size() + 1);
       },
       out_of_memory},
      {"a string asked for more than it can hold",
       [] {
         std::string s;
         s.resize(s.max_size() + 1);
       },
       out_of_memory},
      {"an engine error", [] { throw io_exception(std::string("x")); },
       io_exception(std::string("x")).what()},
      {"another standard error", [] { throw std::out_of_range("index 7"); },
       "index 7"},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The initial text makes a case that throws nothing fail the comparison visibly.
    std::string text = "nothing thrown";
    try {
      c.fail();
    } catch (const std::exception& e) {
      // Engine errors and other standard errors keep their own what() text unchanged.
      text = error_text(e);
    }
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
