// The meaning of a path computed by a JavaScript program written for it.
//
// interpret turns the output symbols of a path into a program and has the
// given script engine run it; the engine's answer, the JSON object text of
// the program's globals, is the meaning.  The program maps the grammar onto
// objects: each rule named in a local context and each factory-rule
// reference becomes an object (object_tracker keeps their nesting), the
// text captured by an "@" rule collects in the `_parsed` property of its
// object, and each NL return is one statement, or one verbatim JavaScript
// block, run inside the object of its rule.  Only plain names assigned
// outside every object become globals and so reach the JSON.
//
// Captured bytes come from the sentence, so they are always written as
// inert string-literal text: quote and backslash are escaped, control bytes
// and the JavaScript line separators are written as escapes.
//
// A program is never longer than MAX_PROGRAM_BYTES: its length is worked
// out from the path before any of it is written, and a longer one is
// refused.  Objects nested deeper than V8 could compile as nested functions
// are written inline (object_tracker).
//
// Static operations only; nothing is kept between calls.  Errors:
// value_error for a corrupted path (broken UTF-8, unpaired start or end
// symbols, a statement without a right-hand side), for a program past
// MAX_PROGRAM_BYTES or MAX_PROGRAM_FUNCTION_NESTING, for a missing engine
// and for an engine answer that is empty or not a JSON object; the engine's
// own errors (rule_syntax_error) pass through.  On any error json_result is
// left as it was.
#ifndef WEXANLU_RUNTIME_V8_INTERPRETER_H
#define WEXANLU_RUNTIME_V8_INTERPRETER_H

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "object_tracker.h"
#include "program_text.h"

namespace wexanlu {

class v8_engine_base;

// The longest program written for one parse.  A path through the largest
// grammar that compiles holds up to 128 MiB of text (MAX_INLINED_TEXT_BYTES),
// but only a repeated part of a grammar, taken once per word of a long
// sentence, or a block of many megabytes, makes programs of this size.  V8
// cannot be stopped while it compiles: a program of code at this length
// takes it seconds and some 40 times its size in memory on its first run
// (see the README), so the bound is what keeps a parse near its time limit.
constexpr size_t MAX_PROGRAM_BYTES = size_t{16} << 20;

class v8_interpreter {
 public:
  // Writes the program for `symbols` (path order), runs it on `engine` and
  // sets json_result to the engine's answer.
  static void interpret(std::string& json_result,
                        const std::vector<std::string>& symbols,
                        v8_engine_base* engine);
  // The same over views of the symbols, which must outlive the call: a
  // path that repeats a long symbol need not hold a copy per step.  A
  // program longer than `limit` bytes is refused.
  static void interpret_path(std::string& json_result,
                             const std::vector<std::string_view>& symbols,
                             v8_engine_base* engine,
                             size_t limit = MAX_PROGRAM_BYTES);
  // The length of the program that interpret would write for `symbols`;
  // stops counting, and returns a value above `limit`, as soon as the
  // program is known to be longer than `limit`.
  static size_t program_length(const std::vector<std::string_view>& symbols,
                               size_t limit = MAX_PROGRAM_BYTES);

  // The pre-pass: `out` gets one line per symbol, each start symbol
  // carrying the text of its own end and the bytes of each multi-byte
  // character joined into the slot of its lead byte ("ε" in the others).
  static void add_rule_start_names(const std::vector<std::string>& in,
                                   std::vector<std::string>& out);
  // One "C:" symbol of the pre-pass; `pending` holds the continuation bytes
  // met so far (the pass runs from the end of the path).
  static void add_utf8_continuation_bytes(std::string& slot,
                                          const std::string& symbol,
                                          std::string& pending);
  // The program for the pre-pass's lines; script is replaced.
  static void build_js_script(const std::vector<std::string>& lines,
                              std::string& script);

  static void add_to_parsed_var(const std::string& text,
                                object_tracker& tracker, std::string& script);
  static void do_rule_start(const std::string& text, object_tracker& tracker,
                            std::string& script);
  static void do_rule_end(const std::string& text, object_tracker& tracker,
                          std::string& script);
  static void do_parsed_var_start(const std::string& text,
                                  object_tracker& tracker,
                                  std::string& script);
  static void do_parsed_var_end(const std::string& text,
                                object_tracker& tracker, std::string& script);
  static void do_nl_return(const std::string& text, object_tracker& tracker,
                           std::string& script);
  // Appends the body of the block that the stream holds from its current
  // character ("{%" body "%}") followed by ";\n".
  static void get_unconstrained_js_from_nl(std::stringstream& in,
                                           std::string& script);
  // Re-quotes a quoted right-hand side, escaping quote and backslash
  // inside; an unquoted one is left alone.
  static void fix_rh_escapes(std::string& rhs);
  static bool should_attach_this(int depth, const std::string& name);
  // The text as the body of a single-quoted JavaScript string literal with
  // the same value: backslash before "'" and backslash, \xHH for bytes below
  // 0x20 and 0x7F, \u2028 and \u2029 for the two line separators.
  static std::string fix_escapes(std::string_view text);
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_V8_INTERPRETER_H
