// The library's entry points for grammars and the transducer store: thin
// fronts over fst_group, fst_cache, word_lists and the compiler.
#include "wexanluapi/fst_group_base.h"

#include <fst/util.h>

#include "compiler.h"
#include "fst_cache.h"
#include "fst_group.h"
#include "string_utils.h"
#include "vocab.h"
#include "word_lists.h"

namespace wexanlu {

void fst_group_base::set_factory_rule_path(const std::string& path) {
  fst_cache::get_fst_cache().set_factory_path(path);
}

// One way only: once OpenFst reports errors through the error property,
// every step of the library tests it, so there is no reason to go back.
void fst_group_base::set_fst_error_behavior() { FLAGS_fst_error_fatal = false; }

void fst_group_base::set_factory_word_lists_path(const std::string& path) {
  word_lists::get_word_lists()->set_factory_path(path);
}

void fst_group_base::load_stop_words(const std::string& name) {
  word_lists::get_word_lists()->load_stop_words(name);
}

std::shared_ptr<fst_group_base> fst_group_base::compile_fst_from_text(
    const cmp_params_t& params, const std::string& text, const std::string& uri,
    const std::string& path) {
  return std::make_shared<fst_group>(uri, text, params, path);
}

std::shared_ptr<fst_group_base> fst_group_base::compile_fst_from_text_file(
    const cmp_params_t& params, const std::string& path,
    const std::string& uri) {
  std::string text;
  read_text_file_into_string(path, text);
  return compile_fst_from_text(params, text, uri, path);
}

std::shared_ptr<fst_group_base> fst_group_base::read_fst_from_stream(
    std::istream& in, const std::string& uri) {
  return std::make_shared<fst_group>(uri, in);
}

std::shared_ptr<fst_group_base> fst_group_base::read_open_fst_from_uri(
    const std::string& uri) {
  return std::make_shared<fst_group>(uri);
}

std::shared_ptr<fst_group_base> fst_group_base::fst_union(
    const cmp_params_t& params, const std::vector<std::string>& uris,
    const std::string& name) {
  return std::make_shared<fst_group>(params, uris, name);
}

// The compile up to the vocabulary: every fault of the text (syntax,
// includes, rule references, missing top rule, full symbol ranges) is found
// there, and nothing is built or stored.
void fst_group_base::syntax_check(const cmp_params_t& params,
                                  const std::string& text,
                                  const std::string& path) {
  compiler driver(params);
  driver.compile(text, path);
  vocab vocabulary;
  vocabulary.set_parameters(params);
  vocabulary.load_elements(driver.get_results());
}

bool fst_group_base::remove_from_cache(const std::string& uri) {
  return fst_cache::get_fst_cache().remove_from_cache(uri);
}

void fst_group_base::clear_cache() { fst_cache::get_fst_cache().clear_cache(); }

bool fst_group_base::is_in_cache(const std::string& uri) {
  return fst_cache::get_fst_cache().is_in_cache(uri);
}

void fst_group_base::get_cache_stats(cache_stats_t& stats) {
  fst_cache::get_fst_cache().get_cache_stats(stats);
}

void fst_group_base::pre_load_factories_in_memory() {
  fst_cache::get_fst_cache().pre_load_factories_in_memory();
}

void fst_group_base::un_load_factories_from_memory() {
  fst_cache::get_fst_cache().un_load_factories_from_memory();
}

}  // namespace wexanlu
