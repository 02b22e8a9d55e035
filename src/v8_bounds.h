// The built-ins of a grammar script's context: which are taken out, and
// which are bounded by the size of their input.  The script engine
// (v8_engine.cpp) prepares every fresh context with remove_unsafe_builtins
// before the program runs in it.
//
// Built-ins that work through a whole string or list in one native step
// (replace, split, normalize, JSON.parse, Object.keys, the Array methods,
// ...) cannot be cut short by a termination, and some of them end the
// process past V8's own sizes; a string is cheap to make long (joining
// two strings copies neither), so these built-ins refuse a string or list
// longer than kScriptBuiltinLimit (a RangeError of the script) before
// they start; what they measure is read without running script code, so
// that the built-in cannot be shown another size than the one measured.
// Replacing built-ins are bounded by the result they can build
// (kScriptReplaceResultLimit, kScriptReplaceLimit), lastIndexOf by the
// product of its two lengths (kScriptSearchLimit).  flat counts the
// lists it flattens down to its depth, flatMap the lists its callback
// returns; apply, Reflect.apply and Reflect.construct the argument list
// they copy before the call (V8 itself refuses some 10^5 arguments or
// more with a stack overflow, but only after copying them).  Intl's locale
// lists are bounded (kScriptLocaleListLimit) wherever a list is read, and
// each tag by its subtags (kScriptLocaleSubtagLimit): the constructors of
// Intl are replaced by strict functions that measure and then construct
// the original with the new.target they were given.  normalize and
// localeCompare are bounded by the longest run of combining marks in
// their texts (kScriptCombiningRunLimit).
//
// The bounded built-in a script sees is a small strict-mode method (made
// for each context from one program compiled once), so that it gets its
// receiver as the script gave it: undefined stays undefined, the global
// object stays the global object, a primitive stays a primitive.  It
// calls the native measure and then the original.  A string method whose
// first argument takes the call over (searchValue[Symbol.replace] and its
// kin) hands that method the receiver untouched.  A value whose length
// (or Symbol.isConcatSpreadable, Symbol.iterator, ...) a getter or a
// proxy's get trap gives cannot be measured before the call without
// running that code once more than the built-in does: such a call is
// refused with a RangeError that says so; a proxy without a get trap is
// measured through its target.
//
// The context has no FinalizationRegistry and no Atomics.waitAsync, through
// which the grammar's code would run, or its jobs be queued, from the
// host's event loop after the parse, no WebAssembly, whose compiling
// can crash Node.js in a context that Node.js did not make, no array
// buffers (ArrayBuffer, SharedArrayBuffer, the typed arrays, DataView,
// Atomics), whose memory lies outside the heap and is filled by native
// steps, no Intl.ListFormat, Collator, Segmenter or v8BreakIterator, which
// copy a whole list or text into ICU in one step, and no Symbol.for /
// Symbol.keyFor or console.count / time and their kin, whose registries
// belong to the isolate and would keep what a program put there after its
// parse.
//
// What no wrapper bounds without changing what a program means (a long
// source compiled by eval, Function or RegExp, the keys of a plain object,
// for-in over a long string, ...) is listed in the README: a host that
// parses with grammars it does not trust does so in a child process.
#ifndef WEXANLU_SRC_V8_BOUNDS_H
#define WEXANLU_SRC_V8_BOUNDS_H

#include <v8.h>

#include <cstddef>

namespace wexanlu {

namespace module_internal {

// The longest string (in UTF-16 units) or list (in elements) that the
// built-ins which work through it in one native step accept.
constexpr size_t kScriptBuiltinLimit = size_t{1} << 20;

// A replacement text with a $ pattern that copies parts of the match ($&,
// $1, $<name> of a group outside lookarounds) copies at most the string
// for each such pattern over all matches: the string's length times the
// text's length may be at most this.
constexpr size_t kScriptReplaceLimit = size_t{16} << 20;

// A replacement text adds at most its own length for every place
// replaced, and the string's length for each pattern in it that can copy
// up to the whole string at every place ($`, $', and a capture of a group
// inside a lookahead or lookbehind): one place for replace with a text or
// a regular expression without the g flag, the occurrences of the text
// for replaceAll (counted when the bound is near), one a character and
// one at the end for a global regular expression.  The string's length
// plus that may be at most this many characters.
constexpr size_t kScriptReplaceResultLimit = size_t{32} << 20;

// The longest locale list (in elements) that Intl reads: it compares each
// tag with every tag it kept, so a list of n distinct tags takes n^2 / 2
// comparisons (16,384 took 0.3 s, 65,536 would take some 5 s); the texts
// of a list, together, and a single tag are bounded by kScriptBuiltinLimit.
constexpr size_t kScriptLocaleListLimit = size_t{1} << 12;

// The most subtags (the parts between hyphens) of one locale tag that Intl
// reads, from a text or an Intl.Locale: canonicalizing a tag compares each
// variant or Unicode-extension attribute with the others, some n^2 steps
// (4,096 attributes took 50 ms, 16,384 0.9 s, 174,762 variants 108 s).  A
// list of tags at this limit filling 1,048,576 characters takes some 0.3 s,
// about what 4,096 short tags take; real tags have a handful of subtags,
// some dozens with every Unicode extension.
constexpr size_t kScriptLocaleSubtagLimit = size_t{1} << 7;

// The longest run of combining marks (characters of canonical combining
// class other than 0, counted in the compatibility decomposition of each
// code point, see combining_marks.h) in a text that normalize or
// localeCompare is given: they put each run in order by insertion, some
// n^2 / 2 steps for a run of n marks out of order (2^18 marks took 30 to
// 39 s).  A text of 1,048,576 characters made of runs at this limit takes
// 0.25 to 0.3 s to normalize, and two compared 0.56 s; real text has a
// few marks in a row, a few dozen in the most decorated.
constexpr size_t kScriptCombiningRunLimit = size_t{1} << 8;

// lastIndexOf compares the searched text at every place of the string,
// from the end: the string's length times the text's length may be at
// most this (a 1 MiB string searched for a 1 KiB text passes; V8's forward
// searches skip ahead and take time in proportion to the string).
constexpr size_t kScriptSearchLimit = size_t{1} << 30;

// Takes the unsafe built-ins out of a fresh context and puts the bounded
// ones in place; throws rule_syntax_error when V8 refuses a step.
void remove_unsafe_builtins(v8::Local<v8::Context>& context);

// The function to stringify a script's answer with: the original
// JSON.stringify when `stringify` is the context's bounded one (which
// measures nothing when given one argument, and costs a call of script
// code on every parse), else `stringify` itself.
v8::Local<v8::Value> unbounded_stringify(v8::Local<v8::Context> context,
                                         v8::Local<v8::Value> stringify);

// Releases the bounded built-ins' templates (part of
// release_script_templates).
void release_bound_templates();

// The engine's V8 string of a name (defined in v8_engine.cpp).
v8::Local<v8::String> name_string(v8::Isolate* isolate, const char* name);

}  // namespace module_internal

}  // namespace wexanlu

#endif  // WEXANLU_SRC_V8_BOUNDS_H
