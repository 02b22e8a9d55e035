// Helpers shared by the compiler tests: the symbol texts of epsilon and
// sigma, element and error-check shorthands, a readable form of element
// lists and a parse of one rule text that frees every rule it registered.
#ifndef WEXANLU_TESTS_COMPILER_TEST_UTIL_H
#define WEXANLU_TESTS_COMPILER_TEST_UTIL_H

#include <Poco/Path.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "list_manip.h"
#include "rule_scanner.h"
#include "wexanluapi/error_handling.h"
#include "wexanluapi/parameters.h"

using namespace wexanlu;

namespace compiler_test {

inline const std::string EPS = "\xCE\xB5";
inline const std::string SIGMA = "\xCF\x83";

inline element_t el(int kind, const std::string& value = "") {
  element_t e;
  e.kind = kind;
  e.value = value;
  return e;
}

// Runs `f` and checks that it throws E whose document is that of E(msg).
template <typename E>
void expect_error(const std::function<void()>& f, const std::string& msg) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << msg;
  } catch (const E& e) {
    EXPECT_STREQ(e.what(), E(msg).what());
  }
}

// One byte in quotes; bytes outside printable ASCII as \xHH.
inline std::string quote_byte(unsigned char b) {
  if (b >= 0x20 && b < 0x7F) return std::string("'") + static_cast<char>(b) + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "'\\x%02X'", b);
  return buf;
}

// Elements separated by one blank: a word byte in quotes, the marker kinds
// as their symbol, every other kind as KIND[value].
inline std::string render(const element_list_t& list) {
  std::string out;
  for (const element_t& e : list) {
    if (!out.empty()) out += ' ';
    switch (e.kind) {
      case WORD_ELTYPE:
        out += e.value.size() == 1
                   ? quote_byte(static_cast<unsigned char>(e.value[0]))
                   : "WORD[" + e.value + "]";
        break;
      case OR_ELTYPE:
      case OPTIONAL_ELTYPE:
      case OPENPARENT_ELTYPE:
      case CLOSEPARENT_ELTYPE:
      case ENDRULEDEF_ELTYPE:
      case KLEENE_ELTYPE:
      case PLUS_KLEENE_ELTYPE:
        out += e.value;
        break;
      case RULENAME_ELTYPE: out += "NAME[" + e.value + "]"; break;
      case RULEREF_ELTYPE: out += "REF[" + e.value + "]"; break;
      case NLRETURN_ELTYPE: out += "NL[" + e.value + "]"; break;
      case FACTORY_RULEREF_ELTYPE: out += "G[" + e.value + "]"; break;
      case WEIGHT_ELTYPE: out += "W[" + e.value + "]"; break;
      case HEURISTIC_PER_CHAR_ELTYPE: out += "H[" + e.value + "]"; break;
      case RULESTART_ELTYPE: out += "S[" + e.value + "]"; break;
      case RULEEND_ELTYPE: out += "E[" + e.value + "]"; break;
      case PARSEVAR_START_ELTYPE: out += "P[" + e.value + "]"; break;
      case PARSEVAR_END_ELTYPE: out += "Q[" + e.value + "]"; break;
      default: out += "KIND" + std::to_string(e.kind) + "[" + e.value + "]";
    }
  }
  return out;
}

// What one parse of a text left behind.
struct parse_outcome {
  int result = -1;
  std::string path;  // of the file parsed
  rule_table_t rules;
  include_queue_t includes;
  rule_params_t rule_params;
  syntax_error_info_t err;
  std::size_t pooled_after_parse = 0;

  parse_outcome() = default;
  parse_outcome(const parse_outcome&) = delete;
  parse_outcome& operator=(const parse_outcome&) = delete;

  // A registered rule as a list again (empty when there is none).
  element_list_t list(const std::string& name) const {
    auto it = rules.find(name);
    return it == rules.end() ? element_list_t()
                             : it->second.body.unpack(name, path);
  }
  std::string rule(const std::string& name) const {
    return rules.count(name) == 0 ? "<no rule " + name + ">"
                                  : render(list(name));
  }
};

// Parses `text` as the rule file `path` into `out`; exceptions pass
// through (the scanner object and its pool are freed on the way).
inline void parse_text(const std::string& text, parse_outcome& out,
                       const std::string& path = "/r/main.rule",
                       cmp_params_t params = cmp_params_t(),
                       stop_word_set_ptr_t stop_words = nullptr) {
  Poco::Path file(path, Poco::Path::PATH_UNIX);
  out.path = file.toString(Poco::Path::PATH_UNIX);
  rule_scanner scanner(text);
  out.result = scanner.parse(params, std::move(stop_words), out.rules, file,
                             out.includes, out.rule_params, out.err);
  out.pooled_after_parse = scanner.pooled_values();
}

}  // namespace compiler_test

#endif  // WEXANLU_TESTS_COMPILER_TEST_UTIL_H
