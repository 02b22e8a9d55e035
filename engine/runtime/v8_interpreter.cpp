// Writing the JavaScript program of a path.
//
// Two passes.  The pre-pass runs from the end of the path: it pairs every
// start symbol ("S:", "P:") with its end ("E:", "Q:") like brackets, giving
// the start the local context and URI that only the end carries, and it
// joins the bytes of each multi-byte character into the slot of the lead
// byte (continuation bytes come before their lead byte when read
// backwards).  The pairing also proves that the path nests, so the walk
// never closes an object or a capture that is not open.
//
// The walk runs forward and writes one fragment per symbol.  Objects follow
// the local contexts: before a symbol is written, the objects above the
// tracker's base are made to spell the symbol's context (shared leading
// rules stay open).  A factory-rule reference opens an object of its own
// and moves the base above it, because the contexts of the referenced
// rule's symbols are relative to that rule's top.  Each object is written
// as a constructor-like function that is called when the object closes, so
// `this` inside the statements is the object of their rule.
//
// Only captured bytes come from the sentence; they are written through
// fix_escapes, so whatever the sentence holds stays inside its string
// literal.  Cost: linear in the number of symbols, plus the length of the
// contexts entered.
#include "v8_interpreter.h"

#include <exception>
#include <iterator>

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "element.h"
#include "marker_pairing.h"
#include "string_utils.h"
#include "wexanluapi/exceptions.h"
#include "wexanluapi/v8_engine_base.h"

namespace wexanlu {

namespace {

using runtime_internal::marker_pairing;

bool has_prefix(const std::string& symbol, char letter) {
  return symbol.size() >= 2 && symbol[0] == letter && symbol[1] == ':';
}

// The engine's answer becomes an entry's "NLParse" verbatim, so it must be
// one JSON object and nothing else.
void check_engine_answer(const std::string& answer) {
  if (answer.empty())
    throw value_error("Script engine returned an empty result");
  bool is_object = false;
  try {
    Poco::JSON::Parser parser;
    is_object = parser.parse(answer).type() == typeid(Poco::JSON::Object::Ptr);
  } catch (const Poco::Exception&) {
  } catch (const std::exception&) {
  }
  if (!is_object)
    throw value_error("Script engine returned a result that is not a JSON "
                      "object:" + answer);
}

}  // namespace

void v8_interpreter::interpret(std::string& json_result,
                               const std::vector<std::string>& symbols,
                               v8_engine_base* engine) {
  if (engine == nullptr)
    throw value_error("No script engine given to run the program of a parse");
  std::vector<std::string> lines;
  add_rule_start_names(symbols, lines);
  std::string script;
  build_js_script(lines, script);
  std::string answer;
  engine->execute(script, answer);
  check_engine_answer(answer);
  json_result = std::move(answer);
}

void v8_interpreter::add_rule_start_names(const std::vector<std::string>& in,
                                          std::vector<std::string>& out) {
  std::vector<std::string> lines(in.size());
  std::string pending;
  marker_pairing pairs;
  for (size_t i = in.size(); i-- > 0;) {
    const std::string& symbol = in[i];
    if (has_prefix(symbol, 'S')) {
      lines[i] = "S:" + pairs.start_found(marker_pairing::RULE_MARKER);
    } else if (has_prefix(symbol, 'E')) {
      pairs.end_found(marker_pairing::RULE_MARKER,
                      element_t::return_unformatted(symbol));
      lines[i] = symbol;
    } else if (has_prefix(symbol, 'P')) {
      lines[i] = "P:" + pairs.start_found(marker_pairing::CAPTURE_MARKER);
    } else if (has_prefix(symbol, 'Q')) {
      pairs.end_found(marker_pairing::CAPTURE_MARKER,
                      element_t::return_unformatted(symbol));
      lines[i] = symbol;
    } else if (has_prefix(symbol, 'C')) {
      add_utf8_continuation_bytes(lines[i], symbol, pending);
    } else {
      lines[i] = symbol;
    }
  }
  pairs.check_all_paired();
  out = std::move(lines);
}

void v8_interpreter::add_utf8_continuation_bytes(std::string& slot,
                                                 const std::string& symbol,
                                                 std::string& pending) {
  const std::string text = element_t::return_unformatted(symbol);
  if (text.size() != 1)
    throw value_error(
        "Character passed to v8_interpreter has size greater than 1 or zero "
        "size. Corrupted utf8");
  const unsigned char byte = static_cast<unsigned char>(text[0]);
  if (byte >= 0x80 && byte <= 0xBF) {
    pending = text + pending;
    slot = "ε";
    if (pending.size() > 3)
      throw value_error(
          "Size of utf8 continuation bytes is greater than 3, that means "
          "corrupted utf8");
  } else if (byte >= 0xC0) {
    slot = "C:" + text + pending;
    pending.clear();
  } else {
    slot = "C:" + text;
    if (!pending.empty())
      throw value_error(
          "Size of utf8 continuation bytes is greater than 0 when found a "
          "ascii character, that means corrupted utf8");
  }
}

void v8_interpreter::build_js_script(const std::vector<std::string>& lines,
                                     std::string& script) {
  script.clear();
  object_tracker tracker;
  for (const std::string& line : lines) {
    const std::string text = element_t::return_unformatted(line);
    if (has_prefix(line, 'C'))
      add_to_parsed_var(text, tracker, script);
    else if (has_prefix(line, 'S'))
      do_rule_start(text, tracker, script);
    else if (has_prefix(line, 'E'))
      do_rule_end(text, tracker, script);
    else if (has_prefix(line, 'P'))
      do_parsed_var_start(text, tracker, script);
    else if (has_prefix(line, 'Q'))
      do_parsed_var_end(text, tracker, script);
    else if (has_prefix(line, 'N'))
      do_nl_return(text, tracker, script);
    // "ε", "G:" references and anything else write nothing.
  }
  script += tracker.enter_relative_to_base("");
}

void v8_interpreter::add_to_parsed_var(const std::string& text,
                                       object_tracker& tracker,
                                       std::string& script) {
  if (tracker.parsed_var_counter() < 1) return;
  script += "ParsedVarStack.slice(-1)[0]._parsed += '" + fix_escapes(text) +
            "';\n";
}

void v8_interpreter::do_rule_start(const std::string& text,
                                   object_tracker& tracker,
                                   std::string& script) {
  std::string context, scheme, rest;
  decompose_uri_with_local_context(text, context, scheme, rest);
  script += tracker.enter_relative_to_base(context);
  script += tracker.push_update_base(rest);
}

void v8_interpreter::do_rule_end(const std::string&, object_tracker& tracker,
                                 std::string& script) {
  script += tracker.enter_relative_to_base("");
  script += tracker.pop_update_base();
}

void v8_interpreter::do_parsed_var_start(const std::string& text,
                                         object_tracker& tracker,
                                         std::string& script) {
  std::string context, scheme, rest;
  decompose_uri_with_local_context(text, context, scheme, rest);
  script += tracker.enter_relative_to_base(context);
  script += "ParsedVarStack.push(this);\n";
  script += "this._parsed = '';\n";
  tracker.increase_parsed_var_counter();
}

void v8_interpreter::do_parsed_var_end(const std::string&,
                                       object_tracker& tracker,
                                       std::string& script) {
  script +=
      "if (ParsedVarStack.length > 1) {\n"
      "ParsedVarStack.slice(-2)[0]._parsed += "
      "ParsedVarStack.slice(-1)[0]._parsed;\n"
      "\n"
      "}\n"
      "ParsedVarStack.pop();\n";
  tracker.decrease_parsed_var_counter();
}

void v8_interpreter::do_nl_return(const std::string& text,
                                  object_tracker& tracker,
                                  std::string& script) {
  std::stringstream in(text);
  std::string context;
  get_local_context_from_stream(in, context);
  script += tracker.enter_relative_to_base(context);

  in >> std::ws;
  if (in.peek() == '{') {
    get_unconstrained_js_from_nl(in, script);
    return;
  }

  std::string lhs, op, rhs;
  in >> lhs >> op >> rhs;
  fix_rh_escapes(rhs);
  const int depth = tracker.size();
  if (should_attach_this(depth, lhs)) lhs = "this." + lhs;
  if (should_attach_this(depth, rhs)) rhs = "this." + rhs;
  // Appending to a name never assigned starts from the empty string rather
  // than from "undefined".
  if (op == "+=")
    script += "if (typeof " + lhs + "== 'undefined') {" + lhs + " = '';};";
  script += lhs + op + rhs + ";\n";
}

void v8_interpreter::get_unconstrained_js_from_nl(std::stringstream& in,
                                                  std::string& script) {
  const std::string block{std::istreambuf_iterator<char>(in),
                          std::istreambuf_iterator<char>()};
  if (block.size() < 4 || block.compare(0, 2, "{%") != 0 ||
      block.compare(block.size() - 2, 2, "%}") != 0)
    throw value_error(
        "JavaScript block expected to begin with {% and end with %}:" + block);
  script += block.substr(2, block.size() - 4) + ";\n";
}

void v8_interpreter::fix_rh_escapes(std::string& rhs) {
  if (rhs.empty())
    throw value_error("Right hand side expected to have length greater than 0");
  if (rhs[0] != '\'') return;
  if (rhs.size() < 2)
    throw value_error("Right hand side expected to have length greater than 1");
  rhs = "'" + fix_escapes(rhs.substr(1, rhs.size() - 2)) + "'";
}

bool v8_interpreter::should_attach_this(int depth, const std::string& name) {
  if (name.empty())
    throw value_error("string expected to have length greater than 0");
  if (name[0] == '\'') return false;
  return depth > 0 || name == "_parsed" ||
         name.find('.') != std::string::npos;
}

std::string v8_interpreter::fix_escapes(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '\'' || byte == '\\') {
      escaped += '\\';
      escaped += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F) {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else if (byte == 0xE2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 end a line inside older engines' string literals.
      escaped += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028"
                                                                 : "\\u2029";
      i += 2;
    } else {
      escaped += static_cast<char>(byte);
    }
  }
  return escaped;
}

}  // namespace wexanlu
