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
// literal.
//
// The walk runs up to three times over the same lines, which hold views of
// the caller's symbols (a path that repeats a long JavaScript block a few
// thousand times must not be copied per step): first with a plain tracker,
// to learn which objects hold a JavaScript block (the tracker's plan for
// objects too deep to be functions); then counting only, to refuse a
// program longer than MAX_PROGRAM_BYTES before any of it exists (the count
// stops at the limit, so refusing costs no more than the limit); then into
// a string reserved to the counted length.  Each is linear in the number of
// symbols plus the length of the contexts entered.
#include "v8_interpreter.h"

#include <cstdint>
#include <exception>
#include <iterator>
#include <utility>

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

bool has_prefix(std::string_view symbol, char letter) {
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

// One line of the walk: what a symbol writes, after the pre-pass.
struct program_line {
  // 'C', 'S', 'E', 'P', 'Q' or 'N'; 0 writes nothing.
  char kind = 0;
  // The symbol without its prefix; for 'S' and 'P' the text of their end.
  std::string_view text;
  // 'C': the whole character, its bytes joined.
  std::string character;

  std::string_view body() const {
    return kind == 'C' ? std::string_view(character) : text;
  }
};

// White space as operator>> on a stream of the classic locale sees it.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The next white-space-separated word of `text` from `pos`, read as
// operator>> reads a string (empty at the end); pos moves past it.
std::string_view next_word(std::string_view text, size_t& pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  const size_t start = pos;
  while (pos < text.size() && !is_space(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

// The local context that opens `text`, as get_local_context_from_stream
// reads it: the first word without its braces, or the whole word when it
// is not in braces (has_braces false).
std::string_view local_context(std::string_view text, size_t& pos,
                               bool& has_braces) {
  const std::string_view word = next_word(text, pos);
  has_braces = word.size() >= 2 && word.front() == '{' && word.back() == '}';
  return has_braces ? word.substr(1, word.size() - 2) : word;
}

// The body of a JavaScript block ("{%" body "%}").
std::string_view block_body(std::string_view block) {
  if (block.size() < 4 || block.substr(0, 2) != "{%" ||
      block.substr(block.size() - 2) != "%}")
    throw value_error("JavaScript block expected to begin with {% and end "
                      "with %}:" +
                      std::string(block));
  return block.substr(2, block.size() - 4);
}

void write_escaped(std::string_view text, program_text& out) {
  out << v8_interpreter::fix_escapes(text);
}

// The writers of the walk, one per kind of symbol.
void write_parsed_char(std::string_view text, object_tracker& tracker,
                       program_text& out) {
  if (tracker.parsed_var_counter() < 1) return;
  out << "ParsedVarStack.slice(-1)[0]._parsed += '";
  write_escaped(text, out);
  out << "';\n";
}

void write_rule_start(std::string_view text, object_tracker& tracker,
                      program_text& out) {
  size_t pos = 0;
  bool has_braces = false;
  const std::string_view context = local_context(text, pos, has_braces);
  std::string scheme, rest;
  if (has_braces) decompose_uri(std::string(next_word(text, pos)), scheme, rest);
  tracker.enter(context, out);
  tracker.open(rest, true, out);
}

void write_rule_end(object_tracker& tracker, program_text& out) {
  tracker.enter(std::string_view(), out);
  tracker.close(true, out);
}

void write_parsed_var_start(std::string_view text, object_tracker& tracker,
                            program_text& out) {
  size_t pos = 0;
  bool has_braces = false;
  tracker.enter(local_context(text, pos, has_braces), out);
  out << "ParsedVarStack.push(";
  tracker.write_self(out);
  out << ");\n";
  tracker.write_self(out);
  out << "._parsed = '';\n";
  tracker.increase_parsed_var_counter();
}

void write_parsed_var_end(object_tracker& tracker, program_text& out) {
  out << "if (ParsedVarStack.length > 1) {\n"
         "ParsedVarStack.slice(-2)[0]._parsed += "
         "ParsedVarStack.slice(-1)[0]._parsed;\n"
         "\n"
         "}\n"
         "ParsedVarStack.pop();\n";
  tracker.decrease_parsed_var_counter();
}

// A name of a statement, with the innermost object in front when
// should_attach_this says so.
void write_name(const std::string& name, bool attach,
                const object_tracker& tracker, program_text& out) {
  if (attach) {
    tracker.write_self(out);
    out << '.';
  }
  out << name;
}

void write_nl_return(std::string_view text, object_tracker& tracker,
                     program_text& out) {
  size_t pos = 0;
  bool has_braces = false;
  tracker.enter(local_context(text, pos, has_braces), out);

  while (pos < text.size() && is_space(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == '{') {
    const std::string_view body = block_body(text.substr(pos));
    tracker.note_block();
    out << body << ";\n";
    return;
  }

  const std::string lhs(next_word(text, pos));
  const std::string op(next_word(text, pos));
  std::string rhs(next_word(text, pos));
  v8_interpreter::fix_rh_escapes(rhs);
  const int depth = tracker.size();
  const bool lhs_this = v8_interpreter::should_attach_this(depth, lhs);
  const bool rhs_this = v8_interpreter::should_attach_this(depth, rhs);
  // Appending to a name never assigned starts from the empty string rather
  // than from "undefined".
  if (op == "+=") {
    out << "if (typeof ";
    write_name(lhs, lhs_this, tracker, out);
    out << "== 'undefined') {";
    write_name(lhs, lhs_this, tracker, out);
    out << " = '';};";
  }
  write_name(lhs, lhs_this, tracker, out);
  out << op;
  write_name(rhs, rhs_this, tracker, out);
  out << ";\n";
}

void write_line(const program_line& line, object_tracker& tracker,
                program_text& out) {
  switch (line.kind) {
    case 'C': write_parsed_char(line.body(), tracker, out); break;
    case 'S': write_rule_start(line.text, tracker, out); break;
    case 'E': write_rule_end(tracker, out); break;
    case 'P': write_parsed_var_start(line.text, tracker, out); break;
    case 'Q': write_parsed_var_end(tracker, out); break;
    case 'N': write_nl_return(line.text, tracker, out); break;
    default: break;  // "ε", "G:" references and anything else
  }
}

// Writes the whole program with `tracker` into `out`; stops as soon as
// more than `limit` bytes were written.
void write_program(const std::vector<program_line>& lines,
                   object_tracker& tracker, program_text& out,
                   size_t limit = SIZE_MAX) {
  for (const program_line& line : lines) {
    write_line(line, tracker, out);
    if (out.size() > limit) return;
  }
  tracker.enter(std::string_view(), out);
}

// Which openings of the program hold a JavaScript block.
std::vector<bool> plan_of(const std::vector<program_line>& lines) {
  object_tracker recorder;
  program_text nowhere;
  write_program(lines, recorder, nowhere);
  return recorder.openings_with_blocks();
}

// The pre-pass over views (add_rule_start_names).
void pair_and_join(const std::vector<std::string_view>& in,
                   std::vector<program_line>& out) {
  std::vector<program_line> lines(in.size());
  std::string pending;
  std::vector<std::string_view> ends[2];
  const auto start_found = [&](marker_pairing::marker_kind_t kind) {
    if (ends[kind].empty())
      throw value_error(marker_pairing::unpaired_start_message(kind));
    const std::string_view text = ends[kind].back();
    ends[kind].pop_back();
    return text;
  };
  for (size_t i = in.size(); i-- > 0;) {
    const std::string_view symbol = in[i];
    program_line& line = lines[i];
    if (has_prefix(symbol, 'S')) {
      line.kind = 'S';
      line.text = start_found(marker_pairing::RULE_MARKER);
    } else if (has_prefix(symbol, 'E')) {
      line.kind = 'E';
      line.text = symbol.substr(2);
      ends[marker_pairing::RULE_MARKER].push_back(line.text);
    } else if (has_prefix(symbol, 'P')) {
      line.kind = 'P';
      line.text = start_found(marker_pairing::CAPTURE_MARKER);
    } else if (has_prefix(symbol, 'Q')) {
      line.kind = 'Q';
      line.text = symbol.substr(2);
      ends[marker_pairing::CAPTURE_MARKER].push_back(line.text);
    } else if (has_prefix(symbol, 'C')) {
      std::string slot;
      v8_interpreter::add_utf8_continuation_bytes(slot, std::string(symbol),
                                                  pending);
      if (has_prefix(slot, 'C')) {
        line.kind = 'C';
        line.character = slot.substr(2);
      }
    } else if (has_prefix(symbol, 'N')) {
      line.kind = 'N';
      line.text = symbol.substr(2);
    }
  }
  for (marker_pairing::marker_kind_t kind :
       {marker_pairing::RULE_MARKER, marker_pairing::CAPTURE_MARKER})
    if (!ends[kind].empty())
      throw value_error(marker_pairing::unpaired_end_message(kind));
  out = std::move(lines);
}

// The lines of pre-passed symbol texts (build_js_script's input).
std::vector<program_line> lines_of(const std::vector<std::string>& texts) {
  std::vector<program_line> lines(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    for (char kind : {'C', 'S', 'E', 'P', 'Q', 'N'}) {
      if (!has_prefix(text, kind)) continue;
      lines[i].kind = kind;
      lines[i].text = std::string_view(text).substr(2);
      if (kind == 'C') lines[i].character = text.substr(2);
      break;
    }
  }
  return lines;
}

// The length of the program of `lines`, or a value above `limit` when it
// is longer; the plan is that of the lines.
size_t count_program(const std::vector<program_line>& lines,
                     const std::vector<bool>& plan, size_t limit) {
  object_tracker tracker(plan);
  program_text count;
  write_program(lines, tracker, count, limit);
  return count.size();
}

}  // namespace

void v8_interpreter::interpret(std::string& json_result,
                               const std::vector<std::string>& symbols,
                               v8_engine_base* engine) {
  interpret_path(json_result,
                 std::vector<std::string_view>(symbols.begin(), symbols.end()),
                 engine);
}

void v8_interpreter::interpret_path(
    std::string& json_result, const std::vector<std::string_view>& symbols,
    v8_engine_base* engine, size_t limit) {
  if (engine == nullptr)
    throw value_error("No script engine given to run the program of a parse");
  std::vector<program_line> lines;
  pair_and_join(symbols, lines);
  const std::vector<bool> plan = plan_of(lines);
  const size_t length = count_program(lines, plan, limit);
  if (length > limit)
    throw value_error("JavaScript program of the parse longer than the limit "
                      "of " +
                      std::to_string(limit) + " bytes");
  std::string script;
  script.reserve(length);
  {
    object_tracker tracker(plan);
    program_text out(script);
    write_program(lines, tracker, out);
  }
  lines.clear();
  std::string answer;
  engine->execute(script, answer);
  check_engine_answer(answer);
  json_result = std::move(answer);
}

size_t v8_interpreter::program_length(
    const std::vector<std::string_view>& symbols, size_t limit) {
  std::vector<program_line> lines;
  pair_and_join(symbols, lines);
  return count_program(lines, plan_of(lines), limit);
}

void v8_interpreter::add_rule_start_names(const std::vector<std::string>& in,
                                          std::vector<std::string>& out) {
  std::vector<program_line> lines;
  pair_and_join(std::vector<std::string_view>(in.begin(), in.end()), lines);
  std::vector<std::string> texts(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const program_line& line = lines[i];
    if (line.kind == 'S' || line.kind == 'P')
      texts[i] = std::string{line.kind, ':'} + std::string(line.text);
    else if (line.kind == 'C')
      texts[i] = "C:" + line.character;
    else if (has_prefix(in[i], 'C'))
      texts[i] = "ε";  // a continuation byte, joined into its lead byte
    else
      texts[i] = in[i];
  }
  out = std::move(texts);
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
  const std::vector<program_line> program = lines_of(lines);
  object_tracker tracker(plan_of(program));
  std::string text;
  program_text out(text);
  write_program(program, tracker, out);
  script = std::move(text);
}

void v8_interpreter::add_to_parsed_var(const std::string& text,
                                       object_tracker& tracker,
                                       std::string& script) {
  program_text out(script);
  write_parsed_char(text, tracker, out);
}

void v8_interpreter::do_rule_start(const std::string& text,
                                   object_tracker& tracker,
                                   std::string& script) {
  program_text out(script);
  write_rule_start(text, tracker, out);
}

void v8_interpreter::do_rule_end(const std::string&, object_tracker& tracker,
                                 std::string& script) {
  program_text out(script);
  write_rule_end(tracker, out);
}

void v8_interpreter::do_parsed_var_start(const std::string& text,
                                         object_tracker& tracker,
                                         std::string& script) {
  program_text out(script);
  write_parsed_var_start(text, tracker, out);
}

void v8_interpreter::do_parsed_var_end(const std::string&,
                                       object_tracker& tracker,
                                       std::string& script) {
  program_text out(script);
  write_parsed_var_end(tracker, out);
}

void v8_interpreter::do_nl_return(const std::string& text,
                                  object_tracker& tracker,
                                  std::string& script) {
  program_text out(script);
  write_nl_return(text, tracker, out);
}

void v8_interpreter::get_unconstrained_js_from_nl(std::stringstream& in,
                                                  std::string& script) {
  const std::string block{std::istreambuf_iterator<char>(in),
                          std::istreambuf_iterator<char>()};
  program_text out(script);
  out << block_body(block) << ";\n";
}

void v8_interpreter::fix_rh_escapes(std::string& rhs) {
  if (rhs.empty())
    throw value_error("Right hand side expected to have length greater than 0");
  if (rhs[0] != '\'') return;
  if (rhs.size() < 2)
    throw value_error("Right hand side expected to have length greater than 1");
  rhs = "'" + fix_escapes(std::string_view(rhs).substr(1, rhs.size() - 2)) +
        "'";
}

bool v8_interpreter::should_attach_this(int depth, const std::string& name) {
  if (name.empty())
    throw value_error("string expected to have length greater than 0");
  if (name[0] == '\'') return false;
  return depth > 0 || name == "_parsed" ||
         name.find('.') != std::string::npos;
}

std::string v8_interpreter::fix_escapes(std::string_view text) {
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
