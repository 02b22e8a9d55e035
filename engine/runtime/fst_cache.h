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
// the error of a "factory:" URI whose file could not be used is kept, with
// what stat() said of the file then, and later fetches of that URI give the
// same error without reading the file for as long as the file is the one
// that failed (still absent, or the same device, inode, size, modification
// and change times); a new or changed file is read again.  set_factory_path,
// clear_cache and remove_from_cache of the URI forget the error.
#ifndef WEXANLU_RUNTIME_FST_CACHE_H
#define WEXANLU_RUNTIME_FST_CACHE_H

#include <sys/stat.h>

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
  // What stat() says of a factory file: the error number when the call
  // fails (0 when it succeeds), else the file's identity and its times.
  struct file_state {
    int error = 0;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const file_state& other) const;
    static file_state of(const std::string& path);
  };
  // A factory rule that could not be used: its error, and the state of its
  // file before the failed read (`fixed`: the name can never be read, so
  // no file is looked at).
  struct failed_factory {
    std::exception_ptr error;
    bool fixed = false;
    file_state file;
  };
  // The failed "factory:" URIs, answered with their error while their file
  // stays as it was, until the factory folder is set again, the store is
  // cleared or the URI is removed.
  std::unordered_map<std::string, failed_factory> failed_factories;
  std::string factory_path;
  std::mutex cache_mutex;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_FST_CACHE_H
