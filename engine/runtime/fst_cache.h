// The process-wide store of grammar transducers, keyed by URI.
//
// Every transducer that the runtime searches comes from here:
//   "handle:" + name   made in this process by compile_fst_from_text or
//                      load_fst_from_stream (the only scheme they accept);
//   "factory:" + name  loaded on first fetch from the factory folder as
//                      <factory folder>/<name>.fst;
//   "file:" + path     loaded on first fetch from the path;
//   any name           a union, stored under the name exactly as given.
// Keys are the URIs exactly as given; a URI under two schemes is two keys.
//
// The factory folder also holds "factory_list.txt", one URI per line
// (trimmed of blanks and tabs, blank lines skipped), which the store can
// preload or drop together.
//
// Ownership: the store holds one shared pointer per entry; groups hold
// further shares of the same transducer, so replacing or removing an entry
// never ends a transducer in use.  The store never changes a transducer it
// holds (the union works on its own copies).
//
// Locking: one non-recursive mutex, held for the whole of a fetch
// (including the file read), a compile, a stream load and the uniting step
// of a union, and for the short accessors.  Nothing run under it calls back
// into the store.  A compile with stop-word wildcards takes the stop-word
// lists' mutex inside this one.
//
// Errors: rule_syntax_error for a fetch of an absent "handle:" URI, of a URI
// without or with an unknown scheme, and for a compile or stream load under
// a scheme other than "handle:"; value_error for a union of no URIs;
// io_exception when the factory list cannot be opened, is no regular file
// or is larger than DATA_LIST_FILE_SIZE_CAP (it is then not read), and the file
// reader's io_exception "Could not open file for reading:" for a factory
// name that is not a plain file name (it would leave the factory folder).
// Errors of the compiler, the file and stream readers and the union pass
// through.  A failing request stores nothing and releases the mutex; only
// the error of a "factory:" URI whose file could not be used is kept, and
// later fetches of that URI give the same error without reading the file,
// until set_factory_path, clear_cache or remove_from_cache of the URI.
#ifndef WEXANLU_RUNTIME_FST_CACHE_H
#define WEXANLU_RUNTIME_FST_CACHE_H

#include <exception>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <fst/fst-decl.h>

#include "wexanluapi/parameters.h"
#include "wexanluapi/stats.h"

namespace wexanlu {

class fst_cache {
 public:
  using fst_ptr = std::shared_ptr<fst::StdVectorFst>;

  // The one instance, made on first use and destroyed at process exit.
  static fst_cache& get_fst_cache();

  fst_cache(const fst_cache&) = delete;
  fst_cache& operator=(const fst_cache&) = delete;

  // The entry for the URI; on a miss a "factory:" or "file:" URI is read
  // from its file and kept under the full URI.
  fst_ptr get_fst(const std::string& uri);

  // Compiles the rule text (included files resolved against `path`) and
  // keeps the result under the "handle:" URI, replacing any entry.
  fst_ptr compile_fst_from_text(const cmp_params_t& params,
                                const std::string& text, const std::string& uri,
                                const std::string& path);

  // Reads a stored transducer from a binary stream and keeps it under the
  // "handle:" URI, replacing any entry.
  fst_ptr load_fst_from_stream(std::istream& in, const std::string& uri);

  // Unites the listed transducers (fetched as by get_fst, each member
  // tagged with its URI) and keeps the union under `name`, replacing any
  // entry; the name's scheme is not tested.
  fst_ptr union_fst(const cmp_params_t& params,
                    const std::vector<std::string>& uris,
                    const std::string& name);

  // Drops the entry; true when there was one.
  bool remove_from_cache(const std::string& uri);
  void clear_cache();
  void get_cache_stats(cache_stats_t& stats);
  bool is_in_cache(const std::string& uri);

  // The factory folder; one "/" is always put between it and a file name.
  void set_factory_path(const std::string& path);

  // Clears `out`, then appends the URIs of the factory list in order.
  void read_factory_list(std::vector<std::string>& out);
  // Fetches every listed URI; stops at the first failure (earlier ones stay
  // loaded).
  void pre_load_factories_in_memory();
  // Removes every listed URI from the store.
  void un_load_factories_from_memory();

 private:
  fst_cache();
  ~fst_cache();

  // The factory folder, read under the mutex.
  std::string current_factory_path();

  std::unordered_map<std::string, fst_ptr> cache;
  // The error of each "factory:" URI whose file could not be used, given
  // again by later fetches of it until the factory folder is set again,
  // the store is cleared or the URI is removed.
  std::unordered_map<std::string, std::exception_ptr> failed_factories;
  std::string factory_path;
  std::mutex cache_mutex;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_FST_CACHE_H
