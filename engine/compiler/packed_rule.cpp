/*
 * Encodes a rule's elements after its name into one byte string and decodes them one at a time.
 * For each element pack writes a head byte holding the kind and flags, then only what differs from
 * the defaults: an escaped kind, a value other than the kind's usual text, and a place other than
 * the empty one. next reads one record at an offset, advances the offset and fills omitted parts
 * from the same defaults, and unpack calls it until it returns false. pack and next must get the
 * same own_file, because a file equal to it is stored as a one-byte marker.
 */
#include "packed_rule.h"

#include <cstdint>
#include <utility>

namespace wexanlu {

namespace {

// The low five bits hold kinds 0 to 30 directly, 31 marks an escaped kind, and the top three bits
// are the flags below.
constexpr unsigned char kKindMask = 0x1F;
constexpr unsigned char kKindEscape = 0x1F;  // the kind follows as a number
constexpr unsigned char kHasValue = 0x80;
constexpr unsigned char kOneByteValue = 0x40;
constexpr unsigned char kHasPlace = 0x20;

// The text a kind's elements usually hold, which is then not stored.
const char* usual_value(int32_t kind) {
  switch (kind) {
    case OR_ELTYPE: return "|";
    case OPTIONAL_ELTYPE: return "?";
    case OPENPARENT_ELTYPE: return "(";
    case CLOSEPARENT_ELTYPE: return ")";
    case ENDRULEDEF_ELTYPE: return ";";
    case KLEENE_ELTYPE: return "*";
    case PLUS_KLEENE_ELTYPE: return "+";
    default: return "";
  }
}

void put_number(std::string& out, std::uint64_t n) {
  // Base-128, low seven bits first, with the high bit set on every byte but the last: 300 gives
  // 0xAC then 0x02.
  while (n >= 0x80) {
    out += static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  out += static_cast<char>(n);
}

void put_text(std::string& out, const std::string& text) {
  put_number(out, text.size());
  out += text;
}

std::uint64_t get_number(const std::string& in, std::size_t& at) {
  std::uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    // The inverse of put_number: bits are gathered seven at a time until a byte with a clear high
    // bit ends the number.
    const unsigned char b = static_cast<unsigned char>(in[at++]);
    n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return n;
  }
}

std::string get_text(const std::string& in, std::size_t& at) {
  const std::size_t length = static_cast<std::size_t>(get_number(in, at));
  std::string text = in.substr(at, length);
  at += length;
  return text;
}

// Lines and columns are -1 or positive; stored plus one.
std::uint64_t place_number(int32_t n) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(n) + 1);
}

int32_t from_place_number(std::uint64_t n) {
  return static_cast<int32_t>(static_cast<std::int64_t>(n) - 1);
}

}  // namespace

packed_rule packed_rule::pack(const std::list<element_t>& list,
                              const std::string& own_file) {
  packed_rule packed;
  std::string& out = packed.bytes_;
  bool first = true;
  for (const element_t& e : list) {
    if (first) {  // the rule's name: the table's key
      first = false;
      continue;
    }
    // Negative kinds and kinds of 31 or more follow the head as a number; the cast through uint32
    // here and back in next restores negative kinds.
    const bool escaped = e.kind < 0 || e.kind >= kKindEscape;
    unsigned char head =
        escaped ? kKindEscape : static_cast<unsigned char>(e.kind);
    // A value equal to the kind's usual text, including an empty value for kinds whose usual text
    // is empty, is not stored.
    const bool usual = e.value == usual_value(e.kind);
    const bool one_byte = !usual && e.value.size() == 1;
    if (one_byte) head |= kOneByteValue;
    else if (!usual) head |= kHasValue;
    // The place is written only when a field differs from file "", line -1, column -1, msg "".
    const bool placed =
        !e.file.empty() || e.line != -1 || e.column != -1 || !e.msg.empty();
    if (placed) head |= kHasPlace;

    out += static_cast<char>(head);
    if (escaped)
      put_number(out, static_cast<std::uint32_t>(e.kind));
    if (one_byte) out += e.value[0];
    else if (!usual) put_text(out, e.value);
    if (placed) {
      put_number(out, place_number(e.line));
      put_number(out, place_number(e.column));
      // File code: 0 for empty, 1 for own_file, otherwise the length plus 2 followed by the bytes.
      if (e.file.empty()) {
        put_number(out, 0);
      } else if (e.file == own_file) {
        put_number(out, 1);
      } else {
        put_number(out, e.file.size() + 2);
        out += e.file;
      }
      put_text(out, e.msg);
    }
  }
  // Drops spare capacity, since a packed rule stays in its table until the compile ends.
  out.shrink_to_fit();
  return packed;
}

bool packed_rule::next(std::size_t& at, element_t& out,
                       const std::string& own_file) const {
  if (at >= bytes_.size()) return false;
  element_t e;
  const unsigned char head = static_cast<unsigned char>(bytes_[at++]);
  const unsigned char kind = head & kKindMask;
  e.kind = kind == kKindEscape
               ? static_cast<int32_t>(
                     static_cast<std::uint32_t>(get_number(bytes_, at)))
               : kind;
  // pack sets at most one of the two value flags; with neither set the usual text is restored.
  if (head & kOneByteValue) {
    e.value.assign(1, bytes_[at++]);
  } else if (head & kHasValue) {
    e.value = get_text(bytes_, at);
  } else {
    e.value = usual_value(e.kind);
  }
  if (head & kHasPlace) {
    e.line = from_place_number(get_number(bytes_, at));
    e.column = from_place_number(get_number(bytes_, at));
    const std::uint64_t file = get_number(bytes_, at);
    if (file == 1) {
      e.file = own_file;
    } else if (file > 1) {
      e.file = bytes_.substr(at, static_cast<std::size_t>(file - 2));
      at += static_cast<std::size_t>(file - 2);
    }
    e.msg = get_text(bytes_, at);
  }
  out = std::move(e);
  return true;
}

std::list<element_t> packed_rule::unpack(const std::string& name,
                                         const std::string& own_file) const {
  std::list<element_t> list;
  // The name is not packed, so the RULENAME_ELTYPE element is rebuilt from the caller's key.
  element_t head;
  head.kind = RULENAME_ELTYPE;
  head.value = name;
  list.push_back(std::move(head));
  std::size_t at = 0;
  element_t e;
  while (next(at, e, own_file)) list.push_back(e);
  return list;
}

}  // namespace wexanlu
