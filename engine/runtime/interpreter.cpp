// The built-in interpreter.
//
// Two passes over the path's tokens.  The backward pass pairs every start
// token with its end, like brackets read from the right: an end is pushed,
// a start takes the nearest end that no nearer start has taken.  This both
// gives each start the text that only its end carries (the local context
// and the URI) and proves that starts and ends nest, so the forward pass
// never pops an empty stack.  The forward pass keeps the stack of open
// factory-rule references (whose names qualify every variable assigned
// inside them) and the stack of open captured texts (characters go to the
// innermost one; its whole text is added to the enclosing one when it
// closes).  Each token costs a few hash-map operations.
#include "interpreter.h"

#include <sstream>

#include "marker_pairing.h"
#include "string_utils.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

using runtime_internal::marker_pairing;

interpreter::interpreter(const std::vector<std::string>& symbols,
                         bool allow_undefined_vars)
    : parsed_var_suffix_("_parsed"),
      vars_(std::make_shared<nl_vars_t>()),
      allow_undefined_vars_(allow_undefined_vars) {
  std::vector<interp_type_t> tokens;
  tokens.reserve(symbols.size());
  for (const std::string& symbol : symbols) {
    if (symbol == "ε") continue;
    tokens.emplace_back(symbol);
  }
  add_rule_start_names(tokens);

  for (const interp_type_t& token : tokens) {
    switch (token.type) {
      case CHAR_INTERPTOKENTYPE:
        process_CHAR_INTERPTOKENTYPE(token);
        break;
      case WORD_INTERPTOKENTYPE:
        process_WORD_INTERPTOKENTYPE(token);
        break;
      case RULESTART_INTERPTOKENTYPE:
        process_RULESTART_INTERPTOKENTYPE(token);
        break;
      case RULEEND_INTERPTOKENTYPE:
        process_RULEEND_INTERPTOKENTYPE(token);
        break;
      case NL_INTERPTOKENTYPE:
        process_NL_INTERPTOKENTYPE(token);
        break;
      case NL_FACTORYRULEREF_INTERPTOKENTYPE:
        process_NL_FACTORYRULEREF_INTERPTOKENTYPE(token);
        break;
      case PARSEDVARSTART_INTERPTOKENTYPE:
        process_PARSEDVARSTART_INTERPTOKENTYPE(token);
        break;
      case PARSEDVAREND_INTERPTOKENTYPE:
        process_PARSEDVAREND_INTERPTOKENTYPE(token);
        break;
      case NO_INTERPTOKENTYPE:
        break;  // no compiled grammar writes such a symbol
    }
  }
}

void interpreter::add_rule_start_names(std::vector<interp_type_t>& tokens) {
  marker_pairing pairs;
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    switch (it->type) {
      case RULEEND_INTERPTOKENTYPE:
        pairs.end_found(marker_pairing::RULE_MARKER, it->text);
        break;
      case RULESTART_INTERPTOKENTYPE:
        it->text = pairs.start_found(marker_pairing::RULE_MARKER);
        break;
      case PARSEDVAREND_INTERPTOKENTYPE:
        pairs.end_found(marker_pairing::CAPTURE_MARKER, it->text);
        break;
      case PARSEDVARSTART_INTERPTOKENTYPE:
        it->text = pairs.start_found(marker_pairing::CAPTURE_MARKER);
        break;
      default:
        break;
    }
  }
  pairs.check_all_paired();
}

void interpreter::concat_ctx(const std::string& a, const std::string& b,
                             std::string& out) {
  std::string joined = a;
  if (!joined.empty() && !b.empty()) joined += '.';
  joined += b;
  out = std::move(joined);
}

void interpreter::concat_ctx(const std::string& a, const std::string& b,
                             const std::string& c, std::string& out) {
  std::string joined;
  concat_ctx(a, b, joined);
  concat_ctx(joined, c, out);
}

void interpreter::build_ctx_from_stack(const std::vector<std::string>& stack,
                                       std::string& out) {
  std::string joined;
  for (const std::string& part : stack) concat_ctx(joined, part, joined);
  out = std::move(joined);
}

void interpreter::process_CHAR_INTERPTOKENTYPE(const interp_type_t& token) {
  if (!current_parsed_var_.empty())
    (*vars_)[current_parsed_var_] += token.text;
}

void interpreter::process_WORD_INTERPTOKENTYPE(const interp_type_t& token) {
  process_CHAR_INTERPTOKENTYPE(token);
}

void interpreter::process_NL_FACTORYRULEREF_INTERPTOKENTYPE(
    const interp_type_t& token) {
  process_CHAR_INTERPTOKENTYPE(token);
}

void interpreter::process_RULESTART_INTERPTOKENTYPE(
    const interp_type_t& token) {
  std::string local, scheme, rest;
  decompose_uri_with_local_context(token.text, local, scheme, rest);
  std::string name;
  concat_ctx(local, rest, name);
  concat_ctx(context_, name, context_);
  rule_stack_.push_back(std::move(name));
}

void interpreter::process_RULEEND_INTERPTOKENTYPE(const interp_type_t&) {
  // Pairing was checked before the walk; the test only keeps a broken
  // caller from popping an empty stack.
  if (rule_stack_.empty())
    throw value_error(
        marker_pairing::unpaired_end_message(marker_pairing::RULE_MARKER));
  rule_stack_.pop_back();
  build_ctx_from_stack(rule_stack_, context_);
}

void interpreter::process_PARSEDVARSTART_INTERPTOKENTYPE(
    const interp_type_t& token) {
  std::string local, scheme, rest;
  decompose_uri_with_local_context(token.text, local, scheme, rest);
  parsed_var_stack_.push_back(current_parsed_var_);
  concat_ctx(context_, local, parsed_var_suffix_, current_parsed_var_);
  (*vars_)[current_parsed_var_].clear();
}

void interpreter::process_PARSEDVAREND_INTERPTOKENTYPE(const interp_type_t&) {
  if (parsed_var_stack_.empty())
    throw value_error(
        marker_pairing::unpaired_end_message(marker_pairing::CAPTURE_MARKER));
  const std::string captured = (*vars_)[current_parsed_var_];
  current_parsed_var_ = std::move(parsed_var_stack_.back());
  parsed_var_stack_.pop_back();
  if (!current_parsed_var_.empty())
    (*vars_)[current_parsed_var_] += captured;
}

void interpreter::process_NL_INTERPTOKENTYPE(const interp_type_t& token) {
  std::stringstream in(token.text);
  std::string local;
  get_local_context_from_stream(in, local);
  // A JavaScript block ("{%" ... "%}") needs the script engine; here it
  // neither fails nor sets anything.
  in >> std::ws;
  if (in.peek() == '{') return;

  std::string target, op, source;
  in >> target >> op >> source;
  if (source.empty())
    throw value_error(
        "NL statement expected to have a target, an operator and a "
        "source:" + token.text);

  const bool opens_quoted = source.front() == '\'';
  const bool closes_quoted = source.back() == '\'';
  std::string value;
  if (opens_quoted && closes_quoted) {
    // A lone "'" is both; it gives the empty string like "''".
    if (source.size() >= 2) value = source.substr(1, source.size() - 2);
  } else if (opens_quoted || closes_quoted) {
    // The literal held a blank and was cut at it: no usable value.
  } else {
    std::string qualified;
    concat_ctx(context_, local, source, qualified);
    auto found = vars_->find(qualified);
    if (found != vars_->end()) {
      value = found->second;
    } else if (allow_undefined_vars_) {
      value = qualified;
    } else {
      throw uninitialized_nl_variable(
          "Uninitialied or undefined variable:" + source +
          ", in context: " + context_ + ", in nl statement:" + token.text);
    }
  }

  std::string name;
  concat_ctx(context_, local, target, name);
  if (op == "+=")
    (*vars_)[name] += value;
  else
    (*vars_)[name] = std::move(value);
}

}  // namespace wexanlu
