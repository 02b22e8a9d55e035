#include "parse_value_pool.h"

#include <utility>

namespace wexanlu {

namespace compiler_internal {

std::string* parse_value_pool::make_string(std::string text) {
  auto owned = std::make_unique<std::string>(std::move(text));
  std::string* raw = owned.get();
  strings_.emplace(raw, std::move(owned));
  return raw;
}

parse_value_pool::element_list* parse_value_pool::adopt(element_list* list) {
  if (list == nullptr || lists_.count(list) != 0) return list;
  std::unique_ptr<element_list> owned(list);
  lists_.emplace(list, std::move(owned));
  return list;
}

void parse_value_pool::drop(std::string* s) { strings_.erase(s); }

void parse_value_pool::drop(element_list* list) { lists_.erase(list); }

std::unique_ptr<parse_value_pool::element_list> parse_value_pool::release(
    element_list* list) {
  auto it = lists_.find(list);
  if (it == lists_.end()) return nullptr;
  std::unique_ptr<element_list> owned = std::move(it->second);
  lists_.erase(it);
  return owned;
}

void* parse_value_pool::allocate_block(std::size_t size) {
  std::unique_ptr<void, block_deleter> owned(std::malloc(size == 0 ? 1 : size));
  void* raw = owned.get();
  if (raw == nullptr) return nullptr;
  blocks_.emplace(raw, std::move(owned));
  return raw;
}

void parse_value_pool::free_block(void* block) { blocks_.erase(block); }

std::size_t parse_value_pool::size() const {
  return strings_.size() + lists_.size() + blocks_.size();
}

}  // namespace compiler_internal

}  // namespace wexanlu
