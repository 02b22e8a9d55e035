// The entries of a parse or a generated sentence, and their three written
// forms.
//
// Entry i is element i of inputs, scores, indexes and of whichever of
// nl_parses (script-engine mode: `use_v8` set in the options) and nl_vars
// (built-in mode) the mode fills.  result_fst fills a result from one
// search; concatenate_results merges the results of several grammars by
// descending score, the earlier grammar first on a tie.
//
// Ownership: results are held by std::shared_ptr; merged results share the
// variable maps of the results they come from (never copied, never changed
// once made).  The writers throw nothing; merging throws value_error only
// for inputs that are not results of this library or that were made in
// another mode.
#ifndef WEXANLU_RUNTIME_RESULT_H
#define WEXANLU_RUNTIME_RESULT_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "interpreter.h"
#include "wexanluapi/parameters.h"
#include "wexanluapi/result_base.h"

namespace wexanlu {

class result : public result_base {
 public:
  result() = default;

  void set_parsing_params(const parsing_params_t& p) { params_ = p; }

  void get_json_result(std::ostream& out, bool only_exported) const override;
  void get_tsv_result(std::ostream& out, bool only_exported) const override;
  void get_online_result(std::ostream& out, bool only_exported) const override;

  // The JSON object of entry i with the given score, input and index.
  void concat_to_json_result(std::ostream& out, bool only_exported,
                             double score, const std::string& input,
                             int index, int i) const;

  // False when the part of `name` after its last "." begins with "_".
  static bool is_export_variable(const std::string& name);

  // A new result holding the entries of `results` (which must be results of
  // this library) by descending score; an entry's index becomes the
  // position of its result in the list.  The mode of `params` decides which
  // list of each result is read.
  static std::shared_ptr<result> concatenate_results(
      const std::vector<std::shared_ptr<result_base>>& results,
      const parsing_params_t& params);

  // The selection step of the merge: `best` = the first list whose position
  // is below its number of scores, replaced only by a later one with a
  // strictly greater score; `exhausted` when there is none.
  static void calculate_max(const std::vector<std::shared_ptr<result>>& lists,
                            const std::vector<int>& positions, int& best,
                            bool& exhausted);

  // Number of entries (the size of the list that the mode fills).
  int size() const;

 protected:
  // Scores reach JSON, which has no infinities: a non-finite score is kept
  // as the nearest finite double (NaN as the lowest).
  static double finite_score(double score);

  parsing_params_t params_;
  std::vector<std::string> nl_parses_;
  std::vector<std::shared_ptr<nl_vars_t>> nl_vars_;
  std::vector<std::string> inputs_;
  std::vector<double> scores_;
  std::vector<int32_t> indexes_;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_RESULT_H
