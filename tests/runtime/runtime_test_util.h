// Helpers shared by the runtime tests: a temporary folder, compiling rule
// text into a transducer file, and a small search over a group.
#ifndef WEXANLU_TESTS_RUNTIME_TEST_UTIL_H
#define WEXANLU_TESTS_RUNTIME_TEST_UTIL_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fst_cache.h"
#include "fst_cmp.h"
#include "fst_group.h"
#include "wexanluapi/exceptions.h"

namespace runtime_test {

class temp_folder {
 public:
  temp_folder() {
    char tmpl[] = "/tmp/wexanlu_runtime_XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    root_ = made ? made : "";
  }
  ~temp_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  // Makes the folder `name` below the root and returns its path.
  std::string folder(const std::string& name) const {
    std::filesystem::create_directories(path(name));
    return path(name);
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

 private:
  std::string root_;
};

inline fst_cmp::fst_ptr compile(const std::string& text) {
  fst_cmp cmp;
  cmp_params_t params;
  params.minimize = true;
  cmp.set_parameters(params);
  cmp.compile_from_string(text, "/rules/main.rule");
  return cmp.get_open_fst();
}

// Compiles rule text into the transducer file `path`.
inline void compile_to_file(const std::string& text, const std::string& path) {
  fst_cmp::save_open_fst(path, compile(text));
}

inline cmp_params_t module_params() {
  cmp_params_t params;
  params.minimize = true;
  return params;
}

inline std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (std::exception& e) {
    return e.what();
  }
  return "";
}

inline int store_count() {
  cache_stats_t stats;
  fst_cache::get_fst_cache().get_cache_stats(stats);
  return stats.num_fsts_in_mem;
}

// The positions reachable from `from` by epsilon moves, `from` included;
// gives up (failing the test) after `limit` positions.
inline std::set<generic_node_t> epsilon_closure(fst_group& group,
                                                std::set<generic_node_t> from,
                                                size_t limit = 1000000) {
  std::vector<generic_node_t> todo(from.begin(), from.end());
  std::vector<generic_arc_t> arcs;
  while (!todo.empty()) {
    if (from.size() > limit) {
      ADD_FAILURE() << "more than " << limit << " positions reachable";
      break;
    }
    const generic_node_t node = todo.back();
    todo.pop_back();
    group.match_arc(0, node, arcs);
    for (const generic_arc_t& arc : arcs)
      if (from.insert(arc.next).second) todo.push_back(arc.next);
  }
  return from;
}

// Whether the group accepts the sentence, read as the parser reads it: the
// bytes of each blank-separated word, each word followed by a space.
inline bool accepts(fst_group& group, const std::string& sentence) {
  std::set<generic_node_t> current = epsilon_closure(group, {group.start_node()});
  std::istringstream words(sentence);
  std::string word;
  std::vector<generic_arc_t> arcs;
  while (words >> word) {
    for (unsigned char byte : word + " ") {
      std::set<generic_node_t> next;
      for (const generic_node_t& node : current) {
        group.match_arc(byte + 10, node, arcs);
        for (const generic_arc_t& arc : arcs) next.insert(arc.next);
      }
      current = epsilon_closure(group, next);
    }
  }
  for (const generic_node_t& node : current)
    if (group.is_final_node(node)) return true;
  return false;
}

}  // namespace runtime_test

#endif  // WEXANLU_TESTS_RUNTIME_TEST_UTIL_H
