// Element-list construction.
//
// Splitting a word into characters.  A word becomes one parenthesised group
// per character so that the rule-to-edge compiler can apply "?", "*" and
// "+" inside "[...]" to whole characters.  The word's bytes are cut with a
// strict UTF-8 decoder of our own: a well-formed sequence (the table of
// Unicode 3.9: shortest form only, no UTF-16 surrogates, nothing above
// U+10FFFF) is one character, and any byte that does not start such a
// sequence is a character of one byte, after which the scan resumes at the
// very next byte.  So the groups cover the word's bytes exactly, in order,
// whatever the input: a malformed word keeps every byte as written instead
// of being re-encoded (a general-purpose decoder replaces a bad sequence by
// a substitute code point and may swallow the byte after it).  For
// well-formed UTF-8 the cut is the one that decoding every character and
// encoding it back would give.  Cost: one pass, at most four byte tests per
// byte.
#include "list_manip.h"

#include <utility>

#include "string_utils.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace compiler_internal {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed sequence that starts at bytes[i], or 0.
std::size_t well_formed_length(const std::string& bytes, std::size_t i) {
  const std::size_t left = bytes.size() - i;
  const auto at = [&](std::size_t k) {
    return static_cast<unsigned char>(bytes[i + k]);
  };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t need;
  unsigned char second_low = 0x80, second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) second_low = 0x90;   // no overlong forms
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5..FF
  }
  if (left < need) return 0;
  if (at(1) < second_low || at(1) > second_high) return 0;
  for (std::size_t k = 2; k < need; ++k)
    if (!is_continuation(at(k))) return 0;
  return need;
}

}  // namespace

std::vector<utf8_piece_t> split_utf8_characters(const std::string& bytes) {
  std::vector<utf8_piece_t> pieces;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t n = well_formed_length(bytes, i);
    if (n == 0) n = 1;
    pieces.push_back({i, n});
    i += n;
  }
  return pieces;
}

}  // namespace compiler_internal

namespace {

using list = list_manip::list;

element_t make_element(int32_t kind, std::string value) {
  element_t e;
  e.kind = kind;
  e.value = std::move(value);
  return e;
}

// A new list holding one element.
list single(int32_t kind, std::string value) {
  auto l = std::make_unique<element_list_t>();
  l->push_back(make_element(kind, std::move(value)));
  return l.release();
}

void push_front_marker(list l, int32_t kind, const char* text) {
  l->push_front(make_element(kind, text));
}

const std::string kTopRule = "TopRule";
const std::string kTopGrammar = "TopGrammar";

}  // namespace

list list_manip::new_rule(std::string* name) {
  return single(RULENAME_ELTYPE, *name);
}

list list_manip::new_weight(std::string* number) {
  return single(WEIGHT_ELTYPE, *number);
}

list list_manip::new_heuristic_per_char(std::string* number) {
  return single(HEURISTIC_PER_CHAR_ELTYPE, *number);
}

list list_manip::new_nl(std::string* text) {
  return single(NLRETURN_ELTYPE, *text);
}

list list_manip::new_word(std::string* word, const cmp_params_t& params,
                          bool add_space) {
  // The groups of new_utf8_char, one per character, made straight into the
  // result.
  auto result = std::make_unique<element_list_t>();
  const std::string& bytes = *word;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t n = compiler_internal::well_formed_length(bytes, i);
    if (n == 0) n = 1;
    result->push_back(make_element(OPENPARENT_ELTYPE, "("));
    for (std::size_t k = i; k < i + n; ++k)
      result->push_back(make_element(WORD_ELTYPE, std::string(1, bytes[k])));
    result->push_back(make_element(CLOSEPARENT_ELTYPE, ")"));
    i += n;
  }
  if (add_space) list_manip::add_space(result.get(), params);
  return result.release();
}

list list_manip::new_utf8_char(unsigned char* bytes, int n,
                               const cmp_params_t& /*params*/) {
  auto l = std::make_unique<element_list_t>();
  l->push_back(make_element(OPENPARENT_ELTYPE, "("));
  for (int i = 0; i < n; ++i)
    l->push_back(make_element(WORD_ELTYPE,
                              std::string(1, static_cast<char>(bytes[i]))));
  l->push_back(make_element(CLOSEPARENT_ELTYPE, ")"));
  return l.release();
}

bool list_manip::is_legal_ruleref(std::string& scheme, std::string& /*dir*/,
                                  std::string& base, std::string& rule) {
  if (rule.empty()) return false;
  if (scheme.empty()) return true;
  if (scheme == "include:") return !base.empty();
  if (scheme == "factory:" || scheme == "handle:") return base.empty();
  return false;
}

bool list_manip::new_ruleref(std::string* text, list& out,
                             const cmp_params_t& /*params*/, std::string& err,
                             include_queue_t& includes, Poco::Path& file,
                             int line, int column) {
  std::string reference = text->empty() ? std::string() : text->substr(1);
  std::string scheme, dir, base, rule;
  decompose_uri(reference, scheme, dir, base, rule);
  if (!is_legal_ruleref(scheme, dir, base, rule)) {
    err = "Illegal rule reference:" + reference;
    return false;
  }

  // The folder of an included file: the reference's folder part taken
  // relative to the folder of the file that holds the reference (an
  // absolute folder part replaces it).
  Poco::Path folder = file.parent();
  folder.resolve(Poco::Path(normalize_full_path(dir), Poco::Path::PATH_UNIX));

  const bool include = scheme == "include:";
  const bool factory = scheme == "factory:" || scheme == "handle:";
  if (include)
    reference = folder.toString(Poco::Path::PATH_UNIX) + base + ":" + rule;

  auto l = std::make_unique<element_list_t>();
  if (factory) l->push_back(make_element(RULESTART_ELTYPE, reference));
  element_t ref =
      make_element(factory ? FACTORY_RULEREF_ELTYPE : RULEREF_ELTYPE, reference);
  ref.file = file.toString(Poco::Path::PATH_UNIX);
  ref.line = line;
  ref.column = column;
  l->push_back(std::move(ref));
  if (factory) l->push_back(make_element(RULEEND_ELTYPE, reference));

  if (include) {
    strct_with_err_info_t<Poco::Path> entry;
    entry.value = folder;
    entry.value.setFileName(base);
    entry.file = file.toString(Poco::Path::PATH_UNIX);
    entry.line = line;
    entry.column = column;
    includes.push(std::move(entry));
  }
  out = l.release();
  return true;
}

bool list_manip::new_ruleref(std::string* text, list& out,
                             const cmp_params_t& params, std::string& err) {
  include_queue_t unused_includes;
  Poco::Path no_file;
  return new_ruleref(text, out, params, err, unused_includes, no_file, -1, -1);
}

void list_manip::add_to_end(list a, list b) { a->splice(a->end(), *b); }

void list_manip::add_to_beginning(list a, list b) {
  a->splice(a->begin(), *b);
}

void list_manip::add_space(list l, const cmp_params_t& /*params*/) {
  l->push_back(make_element(WORD_ELTYPE, " "));
}

void list_manip::put_parentheses(list l) {
  l->push_back(make_element(CLOSEPARENT_ELTYPE, ")"));
  push_front_marker(l, OPENPARENT_ELTYPE, "(");
}

void list_manip::add_optional(list l) {
  push_front_marker(l, OPTIONAL_ELTYPE, "?");
}

void list_manip::add_kleene(list l) { push_front_marker(l, KLEENE_ELTYPE, "*"); }

void list_manip::add_plus_kleene(list l) {
  push_front_marker(l, PLUS_KLEENE_ELTYPE, "+");
}

void list_manip::connect_by_or(list a, list b) {
  a->push_back(make_element(OR_ELTYPE, "|"));
  a->splice(a->end(), *b);
}

void list_manip::end_rule(list l) {
  l->push_back(make_element(ENDRULEDEF_ELTYPE, ";"));
}

void list_manip::add_parsevar(list l, const cmp_params_t& /*params*/) {
  // Both elements are made before the list changes, so a failure leaves it
  // as it was.
  element_t start = make_element(PARSEVAR_START_ELTYPE, "");
  element_list_t end;
  end.push_back(make_element(PARSEVAR_END_ELTYPE, ""));
  l->push_front(std::move(start));
  l->splice(l->end(), end);
}

bool list_manip::add_to_elements_per_rule(rule_table_t& rules, list rule,
                                          std::string& err, Poco::Path& file,
                                          int line, int column) {
  const std::string& name = rule->front().value;
  // The file's path is spelled out only for a rule whose elements carry a
  // place (references); most rules have none.
  std::string own_file;
  for (const element_t& e : *rule) {
    if (!e.file.empty()) {
      own_file = file.toString(Poco::Path::PATH_UNIX);
      break;
    }
  }
  rule_entry_t entry;
  entry.body = packed_rule::pack(*rule, own_file);
  entry.line = line;
  entry.column = column;
  if (!rules.try_emplace(name, std::move(entry)).second) {
    err = "finished defininig rule with name: " + name +
          ", but rule with that name is already defined elsewhere";
    return false;
  }
  err.clear();
  return true;
}

bool list_manip::is_top_rule(list rule) {
  return !rule->empty() &&
         (rule->front().value == kTopRule || rule->front().value == kTopGrammar);
}

void list_manip::add_space_if_top_rule(list rule, list content,
                                       const cmp_params_t& params) {
  if (!params.top_char_rule_without_space && is_top_rule(rule))
    add_space(content, params);
}

void list_manip::apply_stop_words(list l, const cmp_params_t& params,
                                  stop_word_set_ptr_t& stop_words,
                                  std::string* word) {
  if (!params.stop_word_wildcards) return;
  if (!stop_words)
    throw rule_syntax_error("Cannot add wildcard to stop word: " + *word +
                            ", because stop_words is not correctly "
                            "initialized");
  if (stop_words->count(*word) == 0) return;

  std::string wildcard = "$w03";
  std::string unused_err;
  list raw = nullptr;
  new_ruleref(&wildcard, raw, params, unused_err);
  std::unique_ptr<element_list_t> alternative(raw);
  put_parentheses(alternative.get());
  connect_by_or(l, alternative.get());
  put_parentheses(l);
}

}  // namespace wexanlu
