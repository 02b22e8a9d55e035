/*
 * Implements the pool's three pointer sets and the register, free and hand-out operations on them.
 * Each object is registered right after it is made, and a unique_ptr keeps owning it until
 * registration succeeds, so a throwing insert frees it instead of leaking it. drop and release
 * first erase the pointer from its set and act only if it was there, and the destructor frees what
 * remains.
 */
#include "parse_value_pool.h"

#include <utility>

namespace wexanlu {

namespace compiler_internal {

std::size_t parse_value_pool::pointer_set::home(void* p) const {
  // Heap pointers differ mostly in their middle bits: mix them all.
  std::uint64_t h = reinterpret_cast<std::uintptr_t>(p);
  // Folds high bits into low ones before masking to the array size, a power of two because it
  // starts at 64 and only doubles.
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h) & (slots_.size() - 1);
}

void parse_value_pool::pointer_set::rebuild(std::size_t slots) {
  // The new array is built before anything changes, so std::bad_alloc leaves the set as it was;
  // reinserting only live pointers clears every marker and makes used_ the live count.
  std::vector<void*> old(slots, nullptr);
  old.swap(slots_);  // slots_ is the new array now
  used_ = 0;
  for (void* p : old) {
    if (p == nullptr || p == removed()) continue;
    std::size_t at = home(p);
    while (slots_[at] != nullptr) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = p;
    ++used_;
  }
}

bool parse_value_pool::pointer_set::insert(void* p) {
  // At most half the slots used, markers counted; the array doubles only
  // when the live pointers alone fill a quarter of it.
  if ((used_ + 1) * 2 > slots_.size()) {
    std::size_t slots = slots_.empty() ? 64 : slots_.size();
    while ((live_ + 1) * 4 > slots) slots *= 2;
    rebuild(slots);
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = home(p);
  std::size_t free_at = slots_.size();  // the first marker on the way
  // Probes on to an empty slot to rule out a duplicate before reusing the first marker seen; the
  // half-full limit guarantees that empty slot exists.
  for (; slots_[at] != nullptr; at = (at + 1) & mask) {
    if (slots_[at] == p) return false;
    if (slots_[at] == removed() && free_at == slots_.size()) free_at = at;
  }
  // used_ grows only when an empty slot is taken; reusing a marker leaves it unchanged.
  if (free_at == slots_.size()) {
    free_at = at;
    ++used_;
  }
  slots_[free_at] = p;
  ++live_;
  return true;
}

bool parse_value_pool::pointer_set::erase(void* p) {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = home(p); slots_[at] != nullptr; at = (at + 1) & mask) {
    if (slots_[at] == p) {
      // A marker rather than nullptr keeps later pointers in the same probe chain reachable.
      slots_[at] = removed();
      --live_;
      return true;
    }
  }
  return false;
}

parse_value_pool::~parse_value_pool() {
  strings_.for_each([](void* p) { delete static_cast<std::string*>(p); });
  lists_.for_each([](void* p) { delete static_cast<element_list*>(p); });
  blocks_.for_each([](void* p) { std::free(p); });
}

std::string* parse_value_pool::make_string(std::string text) {
  // Held by unique_ptr until insert succeeds, so std::bad_alloc from insert frees the string.
  auto owned = std::make_unique<std::string>(std::move(text));
  strings_.insert(owned.get());
  return owned.release();
}

parse_value_pool::element_list* parse_value_pool::adopt(element_list* list) {
  if (list == nullptr) return list;
  std::unique_ptr<element_list> owned(list);
  if (!lists_.insert(list)) {
    owned.release();  // already registered
    return list;
  }
  return owned.release();
}

void parse_value_pool::drop(std::string* s) {
  if (strings_.erase(s)) delete s;
}

void parse_value_pool::drop(element_list* list) {
  if (lists_.erase(list)) delete list;
}

std::unique_ptr<parse_value_pool::element_list> parse_value_pool::release(
    element_list* list) {
  // Only a registered list is handed out, so one already dropped or released yields null.
  if (!lists_.erase(list)) return nullptr;
  return std::unique_ptr<element_list>(list);
}

void* parse_value_pool::allocate_block(std::size_t size) {
  // A zero size still gets a distinct non-null block that can be registered; a failed registration
  // is reported as null, as when malloc runs out.
  void* raw = std::malloc(size == 0 ? 1 : size);
  if (raw == nullptr) return nullptr;
  try {
    blocks_.insert(raw);
  } catch (...) {
    std::free(raw);
    return nullptr;
  }
  return raw;
}

void parse_value_pool::free_block(void* block) {
  if (blocks_.erase(block)) std::free(block);
}

std::size_t parse_value_pool::size() const {
  return strings_.size() + lists_.size() + blocks_.size();
}

}  // namespace compiler_internal

}  // namespace wexanlu
