/*
 * Rule records live in fixed-size chunks taken from a memory resource, with their names packed
 * into byte blocks from the same resource, and are found through a flat open-addressing index of
 * 64-bit slots. try_emplace secures index room, a record place and name bytes before it builds the
 * record in place and files it in a slot. lookup probes from the hash's low bits and reads a
 * record only when a slot's high 32 bits match the hash's. The index grows by being rebuilt from
 * the records, which never move.
 */
#include "rule_table.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "huge_pages.h"

namespace wexanlu {

namespace {

// A slot's low 32 bits hold the record number plus one, so a filled slot is never 0, and its high
// 32 bits hold the hash's high bits as a tag.
constexpr std::uint64_t kRecordBits = 0xFFFFFFFFu;  // low half of a slot
// Keeps every stored record number plus one below kRecordBits.
constexpr std::size_t kMostRecords = kRecordBits - 1;

// Whether `slots` slots hold `records` records at most 5/8 full.
bool roomy(std::size_t slots, std::size_t records) {
  // Slot counts are powers of two of at least 16, so the division is exact: 16 slots take 10
  // records and 32 take 20.
  return records <= slots / 8 * 5;
}

// A zeroed index of `slots` slots.  A large one is mapped fresh, in huge
// pages where the system lends them (it is read in random order), and its
// pages are made as they are first used.
std::uint64_t* allocate_index(std::size_t slots) {
  const std::size_t bytes = slots * sizeof(std::uint64_t);
  // free_index uses the same byte threshold to pick the release call, so both must be given the
  // same slot count.
  if (bytes >= kHugePageBytes)
    return static_cast<std::uint64_t*>(map_huge_pages(bytes));
  auto* index = static_cast<std::uint64_t*>(std::calloc(slots, sizeof(std::uint64_t)));
  // calloc zeroes the slots, and 0 marks an empty slot.
  if (index == nullptr) throw std::bad_alloc();
  return index;
}

void free_index(std::uint64_t* index, std::size_t slots) {
  if (index == nullptr) return;
  const std::size_t bytes = slots * sizeof(std::uint64_t);
  if (bytes >= kHugePageBytes) unmap_huge_pages(index, bytes);
  else std::free(index);
}

}  // namespace

rule_table_t::rule_table_t(std::pmr::memory_resource* resource)
    : resource_(resource) {}

rule_table_t::~rule_table_t() {
  // Records were built by placement new, so each is destroyed by hand before its chunk goes back
  // with the size and alignment it was taken with.
  for (std::size_t n = 0; n < size_; ++n) record(n).~value_type();
  for (value_type* chunk : chunks_)
    resource_->deallocate(chunk, kRecordsPerChunk * sizeof(value_type),
                          alignof(value_type));
  for (const auto& block : name_blocks_)
    resource_->deallocate(block.first, block.second, 1);
  if (slots_ != nullptr) free_index(slots_, slot_mask_ + 1);
}

std::uint64_t rule_table_t::hash(std::string_view name) {
  return std::hash<std::string_view>{}(name);
}

rule_table_t::iterator rule_table_t::lookup(std::string_view name,
                                            std::uint64_t h) {
  if (slots_ == nullptr) return nullptr;
  const std::uint64_t tag = h & ~kRecordBits;
  // Stops at the first empty slot; because the index is never more than 5/8 full, one is always
  // reached.
  for (std::size_t at = h & slot_mask_;; at = (at + 1) & slot_mask_) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) return nullptr;
    // Only a matching tag costs a read of the record itself.
    if ((slot & ~kRecordBits) == tag) {
      value_type& candidate = record((slot & kRecordBits) - 1);
      if (candidate.first == name) return &candidate;
    }
  }
}

rule_entry_t& rule_table_t::at(std::string_view name) {
  iterator found = find(name);
  if (found == end()) throw std::out_of_range("no rule " + std::string(name));
  return found->second;
}

const rule_entry_t& rule_table_t::at(std::string_view name) const {
  return const_cast<rule_table_t*>(this)->at(name);
}

void rule_table_t::reserve(std::size_t rules) {
  // reserve(100) tries 16, 32, 64 and 128 slots (room for 10, 20, 40 and 80) and settles on 256
  // (room for 160).
  std::size_t slots = 16;
  while (!roomy(slots, rules)) slots *= 2;
  // The index only grows; a smaller request keeps it as it is.
  if (slots_ == nullptr || slots > slot_mask_ + 1) rebuild_index(slots);
  chunks_.reserve((rules + kRecordsPerChunk - 1) / kRecordsPerChunk);
}

void rule_table_t::rebuild_index(std::size_t slots) {
  // The new index is made before the old one is freed, so a failed allocation leaves the old index
  // in use.
  std::uint64_t* fresh = allocate_index(slots);
  const std::size_t mask = slots - 1;
  for (std::size_t n = 0; n < size_; ++n) {
    const std::uint64_t h = hash(record(n).first);
    std::size_t at = h & mask;
    while (fresh[at] != 0) at = (at + 1) & mask;
    // Record n is filed as n + 1, which lookup undoes.
    fresh[at] = (h & ~kRecordBits) | (n + 1);
  }
  free_index(slots_, slot_mask_ + 1);
  slots_ = fresh;
  slot_mask_ = mask;
}

const char* rule_table_t::keep_name(std::string_view name) {
  if (name.empty()) return "";
  if (name.size() > name_room_left_) {
    // A long name gets a block of its own; the current block stays open.
    const bool own_block = name.size() > kNameChunkBytes / 4;
    const std::size_t bytes = own_block ? name.size() : kNameChunkBytes;
    // Reserving first means emplace_back cannot throw after the block is taken, which would leave
    // it off the list the destructor frees.
    name_blocks_.reserve(name_blocks_.size() + 1);
    char* block = static_cast<char*>(resource_->allocate(bytes, 1));
    name_blocks_.emplace_back(block, bytes);
    if (own_block) {
      std::memcpy(block, name.data(), name.size());
      return block;
    }
    // Whatever was left in the previous block stays unused.
    name_room_ = block;
    name_room_left_ = bytes;
  }
  char* kept = name_room_;
  std::memcpy(kept, name.data(), name.size());
  name_room_ += name.size();
  name_room_left_ -= name.size();
  return kept;
}

std::pair<rule_table_t::iterator, bool> rule_table_t::try_emplace(
    std::string_view name, rule_entry_t&& entry) {
  const std::uint64_t h = hash(name);
  if (iterator found = lookup(name, h)) return {found, false};
  if (size_ >= kMostRecords) throw std::length_error("rule table full");

  // Everything that may fail comes first, so a failure changes nothing.
  if (slots_ == nullptr || !roomy(slot_mask_ + 1, size_ + 1))
    rebuild_index(slots_ == nullptr ? 16 : (slot_mask_ + 1) * 2);
  if (size_ == chunks_.size() * kRecordsPerChunk) {
    chunks_.reserve(chunks_.size() + 1);
    chunks_.push_back(static_cast<value_type*>(resource_->allocate(
        kRecordsPerChunk * sizeof(value_type), alignof(value_type))));
  }
  const char* kept = keep_name(name);

  value_type* made = new (&record(size_))
      value_type{std::string_view(kept, name.size()), std::move(entry)};
  std::size_t at = h & slot_mask_;
  while (slots_[at] != 0) at = (at + 1) & slot_mask_;
  // The first rule, for example, goes into a fresh 16-slot index as its hash tag with 1 in the low
  // half.
  slots_[at] = (h & ~kRecordBits) | (size_ + 1);
  ++size_;
  return {made, true};
}

}  // namespace wexanlu
