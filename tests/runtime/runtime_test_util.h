// Helpers shared by the runtime tests: compiling rule text into a
// transducer file, a fixture over the store with a factory folder, and a
// small search over a group.
#ifndef WEXANLU_TESTS_RUNTIME_TEST_UTIL_H
#define WEXANLU_TESTS_RUNTIME_TEST_UTIL_H

#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compile_rules.h"
#include "error_of.h"
#include "fst_cache.h"
#include "fst_cmp.h"
#include "fst_group.h"
#include "fst_paths.h"
#include "temp_folder.h"
#include "wexanluapi/exceptions.h"

using namespace wexanlu;

namespace runtime_test {

using ::error_of;
using ::temp_folder;

// Compiles rule text into the transducer file `path`.
inline void compile_to_file(const std::string& text, const std::string& path) {
  fst_cmp::save_open_fst(path, compile_rules(text));
}

inline cmp_params_t module_params() {
  cmp_params_t params;
  params.minimize = true;
  return params;
}

inline int store_count() {
  cache_stats_t stats;
  fst_cache::get_fst_cache().get_cache_stats(stats);
  return stats.num_fsts_in_mem;
}

// A factory rule set, stored as "num.fst" in the factory folder, and a
// grammar that calls it from two places with different statements.
inline const std::string kNumRules = "TopRule = one | two;";
inline const std::string kTwoCallers =
    "TopRule = (x $factory:num {a='1'}) | (y $factory:num {b='2'});";

inline const float kInfinity = std::numeric_limits<float>::infinity();

// A fixture for tests that make groups through the store: the store is
// emptied before and after each test, and factory rules are looked up in
// the fresh folder `factories`.
class store_test : public ::testing::Test {
 protected:
  void SetUp() override {
    store.clear_cache();
    factories = folder.folder("factory_rules");
    store.set_factory_path(factories);
  }
  void TearDown() override {
    store.clear_cache();
    store.set_factory_path("");
  }

  // A group over a hand-built transducer, stored under `uri`.
  std::shared_ptr<fst_group> hand_built(const test_fst_spec_t& spec,
                                        const std::string& uri = "handle:hand") {
    std::stringstream bytes;
    fst_cmp::dump_fst_to_stream(fst_cmp::fst_ptr(make_test_fst(spec)), bytes);
    return std::make_shared<fst_group>(uri, bytes);
  }
  // A group over compiled rule text, stored under `uri`.
  std::shared_ptr<fst_group> compiled(const std::string& text,
                                      const std::string& uri = "handle:g") {
    return std::make_shared<fst_group>(uri, text, params, "/rules/main.rule");
  }

  fst_cache& store = fst_cache::get_fst_cache();
  temp_folder folder;
  std::string factories;
  cmp_params_t params = module_params();
};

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
