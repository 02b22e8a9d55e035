// The combining marks of Unicode, as normalizing and collating see them.
//
// A combining mark (a non-starter) is a character whose canonical combining
// class is not 0.  Normalizing puts the marks of each run of them (the
// marks between two starters) in the order of their classes by insertion,
// and collating normalizes the runs it compares: a run of n marks out of
// order takes some n^2 / 2 steps.  The table says, for each code point
// whose compatibility decomposition (the longest a code point decomposes
// to) holds marks, how many of them it adds to the run before it and how
// many it starts the run after it with.
#ifndef WEXANLU_SRC_COMBINING_MARKS_H
#define WEXANLU_SRC_COMBINING_MARKS_H

#include <cstddef>

namespace wexanlu {

namespace module_internal {

struct combining_range {
  char32_t first;
  char32_t last;
  // Marks at the start of the decomposition: the run before goes on
  // through them.
  unsigned char leading;
  // Marks at the end, after a starter: they begin the next run.
  unsigned char trailing;
  // Whether the decomposition holds a starter (else it is all marks,
  // `leading` of them, and `trailing` is 0).
  bool starter;
};

// Sorted by code point, not overlapping; a code point outside them
// decomposes to starters only (generated in combining_marks.cpp).
extern const combining_range kCombiningRanges[];
extern const size_t kCombiningRangeCount;

// The most marks that one UTF-16 unit of a text can add to a run: a text
// of n units has no run longer than n times this.
extern const unsigned kMostMarksPerUnit;

}  // namespace module_internal

}  // namespace wexanlu

#endif  // WEXANLU_SRC_COMBINING_MARKS_H
