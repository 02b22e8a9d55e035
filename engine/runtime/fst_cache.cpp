// The process-wide transducer store.
//
// A factory name is a plain file name in the factory folder.  A name that
// holds a folder separator (or a NUL byte, which would cut the path short)
// could reach files outside the folder, and factory URIs come from data:
// the factory list and the references inside stored transducers.  Such a
// name is answered as if no file of that name existed, with the reader's
// own "Could not open file for reading:" error, so callers see one error
// for "no such factory rule" whatever the reason.  "file:" URIs name a path
// on purpose and are read as given.
//
// A factory rule whose file could not be used is fetched again by every
// search that reaches its reference, and a damaged file may be huge, so the
// store remembers the error (the library's own errors: a missing,
// unreadable or damaged file) together with what stat() said of the file
// just before it was read.  A later fetch of that URI stats the file once:
// while it is still absent, or still the same file (device and inode) with
// the same size and times, the error is given again without reading; a file
// that appeared, was replaced or was rewritten is read again, and a new
// failure is remembered in place of the old one.  Stating before reading
// means that a file changed while it was being read counts as changed.
// Errors of another kind (out of memory) are not remembered.
//
// The union fetches and copies its members without the mutex (each fetch
// locks by itself) and unites them under it.  The copies are owned by
// unique_ptr from the moment they exist, so an error in any step frees
// them.
#include "fst_cache.h"

#include <cerrno>
#include <exception>
#include <sstream>
#include <utility>

#include <fst/vector-fst.h>

#include "fst_cmp.h"
#include "fst_union_operations.h"
#include "regular_file.h"
#include "string_utils.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

const char* const HANDLE_SCHEME = "handle:";
const char* const FACTORY_SCHEME = "factory:";
const char* const FILE_SCHEME = "file:";
const char* const FACTORY_LIST_FILE = "factory_list.txt";

bool is_plain_file_name(const std::string& name) {
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

void require_handle_scheme(const std::string& uri) {
  std::string scheme, rest;
  decompose_uri(uri, scheme, rest);
  if (scheme != HANDLE_SCHEME)
    throw rule_syntax_error(
        "Attempting to compile from text using a non handle rule of type:" +
        scheme);
}

}  // namespace

fst_cache& fst_cache::get_fst_cache() {
  static fst_cache instance;
  return instance;
}

bool fst_cache::file_state::operator==(const file_state& other) const {
  if (error != other.error) return false;
  if (error != 0) return true;
  return device == other.device && inode == other.inode &&
         size == other.size && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

fst_cache::file_state fst_cache::file_state::of(const std::string& path) {
  file_state state;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    state.error = errno != 0 ? errno : -1;
    return state;
  }
  state.device = info.st_dev;
  state.inode = info.st_ino;
  state.size = info.st_size;
  state.modified = info.st_mtim;
  state.changed = info.st_ctim;
  return state;
}

fst_cache::fst_cache() = default;
fst_cache::~fst_cache() = default;

fst_cache::fst_ptr fst_cache::get_fst(const std::string& uri) {
  std::lock_guard<std::mutex> lock(cache_mutex);
  auto found = cache.find(uri);
  if (found != cache.end()) return found->second;

  std::string scheme, rest;
  decompose_uri(uri, scheme, rest);
  fst_ptr loaded;
  if (scheme == HANDLE_SCHEME) {
    throw rule_syntax_error(
        "Attempting to read handle, but it does not exist: " + rest +
        ", when trying to open: " + uri);
  } else if (scheme.empty()) {
    throw rule_syntax_error(
        "Attempting to read a file open fst, but trying to use a local "
        "address: " +
        rest + ", when trying to open: " + uri);
  } else if (scheme == FACTORY_SCHEME) {
    const std::string path = factory_path + "/" + rest + ".fst";
    const bool plain = is_plain_file_name(rest);
    failed_factory attempt;
    attempt.fixed = !plain;
    if (plain) attempt.file = file_state::of(path);
    auto failed = failed_factories.find(uri);
    if (failed != failed_factories.end() &&
        (failed->second.fixed || failed->second.file == attempt.file))
      std::rethrow_exception(failed->second.error);
    try {
      if (!plain) throw io_exception("Could not open file for reading:" + path);
      loaded = fst_cmp::read_open_fst(path);
    } catch (const base_exception&) {
      attempt.error = std::current_exception();
      failed_factories[uri] = std::move(attempt);
      throw;
    }
    failed_factories.erase(uri);
  } else if (scheme == FILE_SCHEME) {
    loaded = fst_cmp::read_open_fst(rest);
  } else {
    throw rule_syntax_error("Uknown rule type:" + scheme +
                            ", when trying to file open: " + uri);
  }
  cache[uri] = loaded;
  return loaded;
}

fst_cache::fst_ptr fst_cache::compile_fst_from_text(const cmp_params_t& params,
                                                    const std::string& text,
                                                    const std::string& uri,
                                                    const std::string& path) {
  std::lock_guard<std::mutex> lock(cache_mutex);
  fst_cmp compiler;
  require_handle_scheme(uri);
  compiler.set_parameters(params);
  compiler.compile_from_string(text, path);
  fst_ptr compiled = compiler.get_open_fst();
  cache[uri] = compiled;
  return compiled;
}

fst_cache::fst_ptr fst_cache::load_fst_from_stream(std::istream& in,
                                                   const std::string& uri) {
  std::lock_guard<std::mutex> lock(cache_mutex);
  require_handle_scheme(uri);
  fst_ptr loaded = fst_cmp::load_fst_from_stream(in);
  cache[uri] = loaded;
  return loaded;
}

fst_cache::fst_ptr fst_cache::union_fst(const cmp_params_t& params,
                                        const std::vector<std::string>& uris,
                                        const std::string& name) {
  if (uris.empty())
    throw value_error(
        std::string("fst vector should have at least one fst in when doing "
                    "fst_union"));

  std::vector<std::unique_ptr<fst::StdVectorFst>> copies;
  copies.reserve(uris.size());
  for (const std::string& uri : uris) copies.emplace_back(get_fst(uri)->Copy());

  std::vector<fst::StdVectorFst*> members;
  members.reserve(copies.size());
  for (auto& copy : copies) members.push_back(copy.get());
  std::vector<std::string> names(uris);

  std::lock_guard<std::mutex> lock(cache_mutex);
  fst_union_operations::attach_names_to_fsts(names, members, params);
  fst_ptr united(fst_union_operations::fst_union(params, names, members));
  if (!united) throw fst_exception(std::string("fst_union gave no fst"));
  cache[name] = united;
  return united;
}

bool fst_cache::remove_from_cache(const std::string& uri) {
  std::lock_guard<std::mutex> lock(cache_mutex);
  failed_factories.erase(uri);
  return cache.erase(uri) > 0;
}

void fst_cache::clear_cache() {
  std::lock_guard<std::mutex> lock(cache_mutex);
  cache.clear();
  failed_factories.clear();
}

void fst_cache::get_cache_stats(cache_stats_t& stats) {
  std::lock_guard<std::mutex> lock(cache_mutex);
  stats.num_fsts_in_mem = static_cast<int>(cache.size());
}

bool fst_cache::is_in_cache(const std::string& uri) {
  std::lock_guard<std::mutex> lock(cache_mutex);
  return cache.count(uri) > 0;
}

void fst_cache::set_factory_path(const std::string& path) {
  std::lock_guard<std::mutex> lock(cache_mutex);
  factory_path = path;
  failed_factories.clear();
}

std::string fst_cache::current_factory_path() {
  std::lock_guard<std::mutex> lock(cache_mutex);
  return factory_path;
}

void fst_cache::read_factory_list(std::vector<std::string>& out) {
  out.clear();
  const std::string path = current_factory_path() + "/" + FACTORY_LIST_FILE;
  // A FIFO, a device, a folder or a file far larger than any list is
  // refused like a missing list, without blocking or being read.
  std::string text;
  if (!read_regular_file(path, DATA_LIST_FILE_SIZE_CAP, text))
    throw io_exception(
        "Attempting to load all factory rules in memory, but could not open "
        "for reading factory_list:" +
        path);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    trim(line);
    if (!line.empty()) out.push_back(line);
  }
}

void fst_cache::pre_load_factories_in_memory() {
  std::vector<std::string> uris;
  read_factory_list(uris);
  for (const std::string& uri : uris) get_fst(uri);
}

void fst_cache::un_load_factories_from_memory() {
  std::vector<std::string> uris;
  read_factory_list(uris);
  for (const std::string& uri : uris) remove_from_cache(uri);
}

}  // namespace wexanlu
