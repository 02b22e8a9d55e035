// One rule file's rules by name, as the parser registers them and the
// inlining reads them.
//
//   rule_table_t rules(&arena);               // or rule_table_t rules;
//   auto [it, added] = rules.try_emplace("r1", std::move(entry));
//   rule_table_t::iterator found = rules.find("r1");   // rules.end(): none
//   found->first == "r1"; found->second.line ...
//
// Why not a std::unordered_map: a rule file may define millions of rules,
// and a node map costs an allocation, a bucket and a chain walk per rule,
// each a cache miss in a table of hundreds of megabytes.  Here a rule is one
// record in a run of fixed-size records (its name's bytes in a run of their
// own), filled in order, and the index is one flat array of 64-bit slots
// (open addressing, linear probing, at most 5/8 full): a slot holds part of
// the name's hash beside the record's number, so a lookup touches one slot
// and, only when that part of the hash matches, the record.
//
// Records and names come from the memory resource given (the compiler
// driver's arena: they live until the compile ends) and never move, so a
// reference to an entry stays valid while the table lives.  The index is
// taken from calloc and freed as it grows.  Entries are never removed.
//
// Not thread-safe; not copyable.  Running out of memory throws
// std::bad_alloc and leaves the table as it was.
#ifndef WEXANLU_COMPILER_RULE_TABLE_H
#define WEXANLU_COMPILER_RULE_TABLE_H

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packed_rule.h"

namespace wexanlu {

// A rule as its file's table keeps it: the packed elements after its name,
// the line of the ";" that ended its definition and the column of its name.
// The file is the one whose table holds the entry.
struct rule_entry_t {
  packed_rule body;
  int32_t line = -1;
  int32_t column = -1;
};

class rule_table_t {
 public:
  // The name (bytes owned by the table) and the entry.
  struct value_type {
    std::string_view first;
    rule_entry_t second;
  };
  using iterator = value_type*;
  using const_iterator = const value_type*;

  rule_table_t() : rule_table_t(std::pmr::get_default_resource()) {}
  explicit rule_table_t(std::pmr::memory_resource* resource);
  ~rule_table_t();
  rule_table_t(const rule_table_t&) = delete;
  rule_table_t& operator=(const rule_table_t&) = delete;

  std::size_t size() const { return size_; }
  // Makes room for `rules` entries in all, so that the index does not grow
  // until then.
  void reserve(std::size_t rules);

  iterator end() { return nullptr; }
  const_iterator end() const { return nullptr; }
  iterator find(std::string_view name) { return lookup(name, hash(name)); }
  const_iterator find(std::string_view name) const {
    return const_cast<rule_table_t*>(this)->lookup(name, hash(name));
  }
  std::size_t count(std::string_view name) const {
    return find(name) != end() ? 1 : 0;
  }
  // Starts loading the index slot where `name` is looked for, so that a
  // try_emplace of it a little later finds it in the cache.  Only a hint.
  void prefetch(std::string_view name) const {
    if (slots_ != nullptr) __builtin_prefetch(&slots_[hash(name) & slot_mask_], 1);
  }
  // std::out_of_range when there is no such rule.
  rule_entry_t& at(std::string_view name);
  const rule_entry_t& at(std::string_view name) const;
  // The entry of `name`, made empty when new.
  rule_entry_t& operator[](std::string_view name) {
    return try_emplace(name, rule_entry_t()).first->second;
  }
  // Adds `entry` under `name` unless the name is taken; then the table is
  // unchanged and `entry` untouched.  The entry and whether it was added.
  std::pair<iterator, bool> try_emplace(std::string_view name,
                                        rule_entry_t&& entry);

 private:
  static constexpr std::size_t kRecordsPerChunk = 4096;
  static constexpr std::size_t kNameChunkBytes = 64 * 1024;

  static std::uint64_t hash(std::string_view name);
  iterator lookup(std::string_view name, std::uint64_t h);
  value_type& record(std::size_t n) {
    return chunks_[n / kRecordsPerChunk][n % kRecordsPerChunk];
  }
  // Makes the index `slots` wide (a power of two) and files every record
  // in it again.
  void rebuild_index(std::size_t slots);
  const char* keep_name(std::string_view name);

  std::pmr::memory_resource* resource_;
  std::vector<value_type*> chunks_;  // each kRecordsPerChunk records
  std::size_t size_ = 0;
  std::uint64_t* slots_ = nullptr;  // 0: empty; else hash bits | record + 1
  std::size_t slot_mask_ = 0;       // slots - 1; 0 while there is no index
  // Names are copied into blocks of the resource; the free part of the
  // current one.
  char* name_room_ = nullptr;
  std::size_t name_room_left_ = 0;
  std::vector<std::pair<char*, std::size_t>> name_blocks_;  // to give back
};

}  // namespace wexanlu

#endif  // WEXANLU_COMPILER_RULE_TABLE_H
