// The result of a parse or of a generated sentence, as callers read it.
//
// A result is a list of entries, each holding the input as matched, its
// meaning, a heuristic score and the index of the grammar that produced it.
// It writes itself in three forms; `only_exported` leaves out the variables
// whose last dotted part begins with "_" (it filters the variable maps of
// the built-in interpreter and changes nothing in script-engine mode).
//
// Results are made by the library and handed out as
// std::shared_ptr<result_base>; once handed out they are only read, so the
// writers change nothing and throw nothing of their own.
#ifndef WEXANLUAPI_RESULT_BASE_H
#define WEXANLUAPI_RESULT_BASE_H

#include <iosfwd>
#include <string>

namespace wexanlu {

class result_base {
 public:
  // The parse result JSON: an array of {"Input", "NLParse",
  // "heuristic_score", "index"} objects; "[]" without entries.
  virtual void get_json_result(std::ostream& out, bool only_exported) const = 0;
  // One tab-separated line for all entries, no line end.
  virtual void get_tsv_result(std::ostream& out, bool only_exported) const = 0;
  // A readable block per entry.
  virtual void get_online_result(std::ostream& out,
                                 bool only_exported) const = 0;

  // Declared after the three writers so that they keep the first slots.
  virtual ~result_base() = default;

  // Whether two parse result JSON texts carry the same best match: their
  // first entries agree in everything but "heuristic_score" and NLParse's
  // "union_original_fst_name", whatever the order of members and the
  // blanks between tokens; later entries are not compared.  value_error
  // when a text is not JSON, not an array, or its first entry is not an
  // object.
  static bool compare_json_results(const std::string& a, const std::string& b);
};

}  // namespace wexanlu

#endif  // WEXANLUAPI_RESULT_BASE_H
