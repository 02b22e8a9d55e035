// A compiled grammar as the library's callers hold it.
//
// The runtime's transducer group is the one implementation; callers keep it
// by std::shared_ptr<fst_group_base> and never see its members.  The writers
// throw the library's exceptions (io_exception, fst_exception) on failure.
#ifndef WEXANLUAPI_FST_GROUP_BASE_H
#define WEXANLUAPI_FST_GROUP_BASE_H

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "wexanluapi/parameters.h"
#include "wexanluapi/stats.h"

namespace wexanlu {

class fst_group_base {
 public:
  // Writes the grammar (never a linked factory rule) as a transducer file.
  virtual void save_fst(const std::string& path) = 0;
  // Writes the same bytes onto a binary stream.
  virtual void dump_fst_to_stream(std::ostream& out) = 0;
  // The rule parameter `name` set by the grammar's rule file ("!name value"
  // lines): true and `value` set when present; false and `value` untouched
  // otherwise.
  virtual bool get_rule_param(const std::string& name, std::string& value) = 0;

  // Declared after the three operations so that they keep the first slots.
  virtual ~fst_group_base() = default;

  // --- Entry points -------------------------------------------------------
  // Each returns a new group (held only by the returned pointer and, for the
  // transducer, by the process-wide store) or throws the library's error;
  // nothing is created when one throws.

  // The folder of precompiled factory rules ("factory:" URIs).
  static void set_factory_rule_path(const std::string& path);
  // Makes OpenFst errors non-fatal for the whole process: a failing OpenFst
  // step marks its transducer, and the library reports it as fst_exception.
  static void set_fst_error_behavior();
  // The folder of word lists, and the stop-word file in it.
  static void set_factory_word_lists_path(const std::string& path);
  static void load_stop_words(const std::string& name);

  // Compiles rule text under a "handle:" URI; `path` (absolute, naming a
  // file) is where included rule files are resolved from.
  static std::shared_ptr<fst_group_base> compile_fst_from_text(
      const cmp_params_t& params, const std::string& text,
      const std::string& uri, const std::string& path);
  // Compiles the rule file at `path` under a "handle:" URI.
  static std::shared_ptr<fst_group_base> compile_fst_from_text_file(
      const cmp_params_t& params, const std::string& path,
      const std::string& uri);
  // Reads a stored transducer from a binary stream under a "handle:" URI.
  static std::shared_ptr<fst_group_base> read_fst_from_stream(
      std::istream& in, const std::string& uri);
  // The store's transducer for the URI, loading "factory:" and "file:" URIs.
  static std::shared_ptr<fst_group_base> read_open_fst_from_uri(
      const std::string& uri);
  // The union of the listed transducers, stored under `name`.
  static std::shared_ptr<fst_group_base> fst_union(
      const cmp_params_t& params, const std::vector<std::string>& uris,
      const std::string& name);
  // Compiles the text as far as the vocabulary, without building or storing
  // a transducer; throws every fault a compile would.
  static void syntax_check(const cmp_params_t& params, const std::string& text,
                           const std::string& path);

  // The process-wide store.
  static bool remove_from_cache(const std::string& uri);
  static void clear_cache();
  static bool is_in_cache(const std::string& uri);
  static void get_cache_stats(cache_stats_t& stats);
  static void pre_load_factories_in_memory();
  static void un_load_factories_from_memory();
};

}  // namespace wexanlu

#endif  // WEXANLUAPI_FST_GROUP_BASE_H
