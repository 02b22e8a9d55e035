// A finished rule as the rule tables keep it: its elements packed into one
// byte string, read back one element at a time when the rule is inlined.
//
//   packed_rule body = packed_rule::pack(list, "/r/main.rule");
//   std::size_t at = 0;
//   element_t e;
//   while (body.next(at, e, "/r/main.rule")) ...   // elements after the name
//
// Why: a rule file may define millions of rules that the top rule never
// reaches, and every rule waits in its table until the whole compile has
// been read.  As a std::list<element_t> a rule costs some 150 bytes per
// element (three strings, two numbers and the list links), so "r1=a;" (eight
// elements) took over a kilobyte; packed it takes a few bytes per element,
// and a rule as small as that fits in the string itself without a heap
// block.  Only the rules that the top rule reaches are unpacked, element by
// element, into the inlined sequence.
//
// Layout, one record per element after the rule's name (the name is the
// table's key and is not stored): a head byte, kind in the low five bits
// (31: the kind follows as a number), and three flags:
//   0x80  the value follows (length, bytes); without it and without 0x40 the
//         value is the kind's usual text ("(" for OPENPARENT_ELTYPE, ...,
//         "" for kinds that have none);
//   0x40  the value is one byte, which follows;
//   0x20  the place follows: line + 1 and column + 1, the file (0: "", 1: the
//         rule's own file, n + 2: n bytes that follow) and the message
//         (length, bytes).
// Numbers are base-128 varints.  What is read back equals what was packed,
// field by field.
#ifndef WEXANLU_COMPILER_PACKED_RULE_H
#define WEXANLU_COMPILER_PACKED_RULE_H

#include <cstddef>
#include <list>
#include <string>

#include "element.h"

namespace wexanlu {

class packed_rule {
 public:
  packed_rule() = default;

  // Packs every element of `list` after its first (the rule's name).
  // `own_file` is the file that holds the rule: places in it are stored
  // without repeating its path.
  static packed_rule pack(const std::list<element_t>& list,
                          const std::string& own_file);

  // Reads the element at byte `at` into `out` and moves `at` past it; false
  // (and `out` untouched) at the end.
  bool next(std::size_t& at, element_t& out, const std::string& own_file) const;

  // The whole rule as a list again: RULENAME_ELTYPE `name`, then the
  // elements packed.
  std::list<element_t> unpack(const std::string& name,
                              const std::string& own_file) const;

  std::size_t size_in_bytes() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

}  // namespace wexanlu

#endif  // WEXANLU_COMPILER_PACKED_RULE_H
