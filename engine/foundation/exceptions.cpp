// The error family: base-message chains and the two JSON error documents,
// and the report of running out of memory.
#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <Poco/JSON/Stringifier.h>

#include "error_text.h"
#include "wexanluapi/error_handling.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

// Writes the open head {"exception":base, "info":{"msg":msg, each text quoted and escaped as a
// JSON string by Poco; the caller may append more members and must close both objects with "}}".
void write_head(std::ostream& out, const std::string& base,
                const std::string& msg) {
  out << "{\"exception\":";
  Poco::JSON::Stringifier::formatString(base, out);
  out << ", \"info\":{\"msg\":";
  Poco::JSON::Stringifier::formatString(msg, out);
}

// Returns the document by value so that the exception constructors can fill their member in the
// initialiser list.
std::string message_document(std::string&& base, const std::string& msg) {
  std::string doc;
  convert_error_message_to_json(std::move(base), msg, doc);
  return doc;
}

std::string positioned_document(std::string&& base,
                                const syntax_error_info_t& info) {
  std::string doc;
  convert_error_message_to_json(std::move(base), info, doc);
  return doc;
}

}  // namespace

// For base "Exception. Value Error" and msg "x" the result is {"exception":"Exception. Value
// Error", "info":{"msg":"x"}}; `out` is replaced, not appended to.
void convert_error_message_to_json(std::string&& base, const std::string& msg,
                                   std::string& out) {
  std::ostringstream doc;
  write_head(doc, base, msg);
  doc << "}}";
  out = doc.str();
}

void convert_error_message_to_json(std::string&& base,
                                   const syntax_error_info_t& info,
                                   std::string& out) {
  std::ostringstream doc;
  write_head(doc, base, info.msg);
  // An empty file name leaves the "file" member out altogether rather than writing "".
  if (!info.file.empty()) {
    doc << ", \"file\":";
    Poco::JSON::Stringifier::formatString(info.file, doc);
  }
  // -1 marks an unknown line or column; such a member is left out, so a document may carry a line
  // without a column or the reverse.
  if (info.line != -1) doc << ", \"line\":" << info.line;
  if (info.column != -1) doc << ", \"column\":" << info.column;
  doc << "}}";
  out = doc.str();
}

base_exception::~base_exception() = default;

// The pointer stays valid only as long as this exception object lives.
const char* base_exception::what() const noexcept {
  return base_document_.c_str();
}

// The root of every base-message chain; subclasses prepend nothing and append their own text after
// ". ".
std::string base_exception::get_base_message() { return base_message; }

// Each use defines the three constructors of one type: with a position, with a message, and empty,
// whose what() is just "{}". get_base_message walks up through the named parent, so no_top_rule
// yields "Exception. Vocabulary or symbols error. Top rule definition was not found". The document
// is built once in the constructor from the static texts, so they must already be initialised when
// an exception is made.
#define WEXANLU_DEFINE_EXCEPTION(name, parent)                            \
  name::name(const syntax_error_info_t& info)                             \
      : document_(positioned_document(get_base_message(), info)) {}       \
  name::name(std::string msg)                                             \
      : document_(message_document(get_base_message(), msg)) {}           \
  name::name() : document_("{}") {}                                       \
  name::~name() = default;                                                \
  const char* name::what() const noexcept { return document_.c_str(); }   \
  std::string name::get_base_message() {                                  \
    return parent::get_base_message() + ". " + base_message;              \
  }

// The order of these lines does not matter; only the parent named in each decides its chain.
WEXANLU_DEFINE_EXCEPTION(regression_test_exception, base_exception)
WEXANLU_DEFINE_EXCEPTION(bad_mix_of_arguments, base_exception)
WEXANLU_DEFINE_EXCEPTION(number_not_an_integer, base_exception)
WEXANLU_DEFINE_EXCEPTION(no_output_symbols_in_fst, base_exception)
WEXANLU_DEFINE_EXCEPTION(no_input_symbols_in_fst, base_exception)
WEXANLU_DEFINE_EXCEPTION(too_many_args_exception, base_exception)
WEXANLU_DEFINE_EXCEPTION(missing_args_exception, base_exception)
WEXANLU_DEFINE_EXCEPTION(positional_args_exception, base_exception)
WEXANLU_DEFINE_EXCEPTION(output_symbol_not_wp, base_exception)
WEXANLU_DEFINE_EXCEPTION(nlreturn_not_in_isymbols, base_exception)
WEXANLU_DEFINE_EXCEPTION(nlreturn_not_in_osymbols, base_exception)
WEXANLU_DEFINE_EXCEPTION(state_index_out_of_range, base_exception)
WEXANLU_DEFINE_EXCEPTION(arc_index_out_of_range, base_exception)
WEXANLU_DEFINE_EXCEPTION(fst_exception, base_exception)
WEXANLU_DEFINE_EXCEPTION(rule_syntax_error, base_exception)
WEXANLU_DEFINE_EXCEPTION(cyclic_fst, base_exception)
WEXANLU_DEFINE_EXCEPTION(epsilon_cyclic_fst, base_exception)
WEXANLU_DEFINE_EXCEPTION(value_error, base_exception)
WEXANLU_DEFINE_EXCEPTION(io_exception, base_exception)
WEXANLU_DEFINE_EXCEPTION(bad_format, base_exception)
WEXANLU_DEFINE_EXCEPTION(vocab_error, base_exception)
WEXANLU_DEFINE_EXCEPTION(no_top_rule, vocab_error)
WEXANLU_DEFINE_EXCEPTION(could_not_get_app_dir, base_exception)
WEXANLU_DEFINE_EXCEPTION(uninitialized_nl_variable, base_exception)

#undef WEXANLU_DEFINE_EXCEPTION

// Base messages.  The subclasses' texts are set first, then the root's, as
// one translation unit initialises in order of definition.  Some texts carry
// spellings that callers match on; they stay as they are.
std::string regression_test_exception::base_message =
    "Errors found in execution of regression test";
std::string bad_mix_of_arguments::base_message =
    "Incompatible options used in the command line";
std::string number_not_an_integer::base_message =
    "Command line option number must be an integer";
std::string no_output_symbols_in_fst::base_message =
    "Output Fst symbols table was not found in fst file";
std::string no_input_symbols_in_fst::base_message =
    "Input Fst symbols table was not found in fst file";
std::string too_many_args_exception::base_message =
    "Too many command line arguments";
std::string missing_args_exception::base_message =
    "Missing command line arguments";
std::string positional_args_exception::base_message =
    "Positional agruments error";
std::string output_symbol_not_wp::base_message =
    "In Fst: expected output symbol to be word pause, but wasn't";
std::string nlreturn_not_in_isymbols::base_message =
    "In Fst: expected to see nlreturn among input symbols";
std::string nlreturn_not_in_osymbols::base_message =
    "In Fst: expected to see nlreturn among onput symbols";
std::string state_index_out_of_range::base_message =
    "state_index out of the range of fst";
std::string arc_index_out_of_range::base_message =
    "arc_index out of range of state";
std::string fst_exception::base_message = "unknown fst exception";
std::string rule_syntax_error::base_message = "Rule Syntax Error";
std::string cyclic_fst::base_message = "Cyclic fst";
std::string epsilon_cyclic_fst::base_message = "Epsilon cyclic fst";
std::string value_error::base_message = "Value Error";
std::string io_exception::base_message = "Input/output error";
std::string bad_format::base_message = "String has bad format";
std::string vocab_error::base_message = "Vocabulary or symbols error";
std::string no_top_rule::base_message = "Top rule definition was not found";
std::string could_not_get_app_dir::base_message =
    "Could not get application directory";
std::string uninitialized_nl_variable::base_message =
    "Uninitialized or undefined nl varaible during parsing";
// Every chain begins with this text, so changing it changes the "exception" member of every
// document the library produces.
std::string base_exception::base_message = "Exception";

// Running out of memory.  The document is made here, after the base
// messages it is built from, as the library is loaded: reporting it later
// needs no memory.
const char OUT_OF_MEMORY_MESSAGE[] =
    "Out of memory: the call needed more memory than the process could get, "
    "and was abandoned";

namespace {
// The what() text is copied into a string of its own because the value_error is a temporary; its
// document reads {"exception":"Exception. Value Error", "info":{"msg":"Out of memory: ..."}}.
const std::string out_of_memory_document =
    value_error(std::string(OUT_OF_MEMORY_MESSAGE)).what();
}  // namespace

// The dynamic_cast tests also catch types derived from either, such as std::bad_array_new_length,
// which derives from std::bad_alloc.
const char* error_text(const std::exception& e) noexcept {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr ||
      dynamic_cast<const std::length_error*>(&e) != nullptr)
    return out_of_memory_document.c_str();
  // Every other exception, the library's own included, reports its own what() unchanged.
  return e.what();
}

}  // namespace wexanlu
