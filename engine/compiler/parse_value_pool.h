// Owner of every heap object made while one rule file is parsed.
//
// The generated parser keeps its semantic values as raw pointers in a C
// union and frees them itself only on the paths it knows (a reduction, its
// own error clean-up).  An exception thrown through it (a stop-word fault
// raised inside an action, a scanner failure, std::bad_alloc) would leave
// every value on its stack, and the stack itself once it has grown, behind.
// So every token string, element list and stack block of a parse is
// registered here, and the union only borrows it:
//
//   - make_string / adopt register an object, drop frees a registered one
//     early (an action that has consumed it), release hands one out to a new
//     owner (a finished rule goes into the rule table);
//   - whatever is still registered when the pool dies is freed then, once.
//
// Dropping or releasing a pointer the pool does not hold does nothing, so a
// value can never be freed twice through the pool.
//
// One pool belongs to one scanner object (rule_scanner) and is used by one
// parse on one thread; it is neither copyable nor thread-safe.
#ifndef WEXANLU_COMPILER_PARSE_VALUE_POOL_H
#define WEXANLU_COMPILER_PARSE_VALUE_POOL_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "element.h"

namespace wexanlu {

namespace compiler_internal {

class parse_value_pool {
 public:
  using element_list = std::list<element_t>;

  parse_value_pool() = default;
  ~parse_value_pool();
  parse_value_pool(const parse_value_pool&) = delete;
  parse_value_pool& operator=(const parse_value_pool&) = delete;

  // A new registered string holding `text`.
  std::string* make_string(std::string text);

  // Registers a list that the caller owned (null passes through).  If the
  // registration itself fails, the list is freed before the error leaves.
  element_list* adopt(element_list* list);

  // Frees a registered object now; unknown pointers are ignored.
  void drop(std::string* s);
  void drop(element_list* list);

  // Unregisters `list` and hands it to the caller; null when the pool does
  // not hold it.
  std::unique_ptr<element_list> release(element_list* list);

  // Raw blocks for the parser's stacks and message buffer (malloc
  // semantics: null when memory runs out, aligned for any type).
  void* allocate_block(std::size_t size);
  void free_block(void* block);

  // Number of objects and blocks still registered.
  std::size_t size() const;

 private:
  // A set of pointers: open addressing with linear probing in a power-of-two
  // array, a removed pointer leaving a marker until the array is rebuilt.
  // A parse holds few objects at once and registers and frees one or more
  // per token, so this costs no allocation per object (a node map would
  // cost one for every registration).
  class pointer_set {
   public:
    // False when `p` is already there; std::bad_alloc leaves the set as it
    // was.
    bool insert(void* p);
    // False when `p` is not there.
    bool erase(void* p);
    std::size_t size() const { return live_; }
    // Calls f(p) for every pointer in the set.
    template <typename F>
    void for_each(F f) const {
      for (void* p : slots_)
        if (p != nullptr && p != removed()) f(p);
    }

   private:
    static void* removed() { return reinterpret_cast<void*>(std::uintptr_t{1}); }
    std::size_t home(void* p) const;
    void rebuild(std::size_t slots);

    std::vector<void*> slots_;  // nullptr: empty; removed(): was used
    std::size_t live_ = 0;
    std::size_t used_ = 0;  // live and removed slots
  };

  pointer_set strings_;  // std::string made with new
  pointer_set lists_;    // element_list made with new
  pointer_set blocks_;   // std::malloc
};

}  // namespace compiler_internal

}  // namespace wexanlu

#endif  // WEXANLU_COMPILER_PARSE_VALUE_POOL_H
