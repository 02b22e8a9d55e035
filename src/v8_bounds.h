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
// product of its two lengths, the forward searches of a long text (and of
// a regular expression that is one long literal) by the places it can
// start at times its length, and a list searched for a string by the
// elements it compares it with (kScriptSearchLimit).  flat counts the
// lists it flattens down to its depth, flatMap the lists its callback
// returns; apply, Reflect.apply and Reflect.construct the argument list
// they copy before the call (V8 itself refuses some 10^5 arguments or
// more with a stack overflow, but only after copying them).  The list a
// proxy's ownKeys trap returns, which V8 copies whole under every reader of
// a proxy's keys (for-in and spread too), is measured where V8 calls the
// trap: the context's Proxy gives each proxy a forwarding handler that
// reads the grammar's traps at their use and calls them as V8 would.
// Intl's locale lists are bounded (kScriptLocaleListLimit) wherever a
// list is read, and each tag by its subtags (kScriptLocaleSubtagLimit): the constructors of
// Intl are replaced by strict functions that measure and then construct
// the original with the new.target they were given.  The texts of the
// options they (and toLocaleString, localeCompare) read are bounded by
// kScriptOptionTextLimit, those that script code gives (a getter, a
// proxy's trap, an object's toString) measured as Intl reads them.  normalize and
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
// concat measures its items and then runs V8's own concat under a guard
// (v8::Isolate::DisallowJavascriptExecutionScope, THROW_ON_FAILURE) that
// makes V8 throw instead of entering script code: a species constructor,
// a getter (of an element, of a hole's prototype, of
// Symbol.isConcatSpreadable or "length"), a proxy's trap or a conversion
// would run inside the native step and could lengthen an item measured
// before.  When V8 would run script code, the call is done again as
// steps of script code in the wrapper (the language's own algorithm for
// concat), which the limits stop between two steps and which refuses a
// result longer than kScriptBuiltinLimit as it goes.  flat whose species
// or a proxy's has trap would run script code inside it is made as steps
// of script code too; RegExp's [Symbol.replace] and [Symbol.split], when
// V8 would run an exec of script code (which they read every capture of
// each result of, to its length, and a replacement text copies from),
// give V8 a stand-in of the expression that measures each result where V8
// reads it (its captures by kScriptBuiltinLimit, what a replacement text
// adds by kScriptReplaceResultLimit), and a locale
// list with elements that script code makes texts is read by Intl through
// a proxy that counts each text as it comes.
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
// text's length may be at most this.  When the match has named
// groups, V8 reads on from each "$<" of the text to the next ">": those
// units, for every place replaced, may be at most this too.
constexpr size_t kScriptReplaceLimit = size_t{16} << 20;

// A replacement text adds at most its own length for every place
// replaced, and the string's length for each pattern in it that can copy
// up to the whole string at every place ($`, $', and a capture of a group
// inside a lookahead or lookbehind): one place for replace with a text or
// a regular expression without the g flag, the occurrences of the text
// for replaceAll (counted when the bound is near), one a character and
// one at the end for a global regular expression.  The string's length
// plus that may be at most this many characters.  With an exec of script
// code, each result of exec adds the text's length and, for each pattern
// copying a piece ($&, $1, $`, $'), the longest piece it gives, and each
// group read for $<name> its length.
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

// The longest text of an option that Intl reads as a string (a
// numberingSystem, calendar, timeZone, unit, currency, style, ...): V8
// copies it and ICU parses or looks it up whole, in one native step, some
// 10 ns a character (2^24 characters took 0.1 to 0.2 s, 2^26 0.4 to
// 0.75 s, 2^28 from 14 s to past 120 s).  Real option values are short
// identifiers ('latn', 'Europe/Berlin', 'kilometer-per-hour', a BCP 47
// type of a few subtags); a text at this limit takes well under 1 ms.
constexpr size_t kScriptOptionTextLimit = size_t{1} << 12;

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
// most this (a 1 MiB string searched for a 1 KiB text passes).  V8's
// forward searches (indexOf, includes, split, replace and replaceAll of a
// text, and a regular expression that is one literal) skip ahead by tables
// made of the last kScriptSearchTableLength units of the searched text
// only: a longer text is compared at every place it can start, so its
// length times those places, (n - m + 1) * m, may be at most this too.  A
// list searched for a string (Array.prototype indexOf, includes and
// lastIndexOf) compares it with every element that is a string of its
// length: those elements times its length may be at most this.
constexpr size_t kScriptSearchLimit = size_t{1} << 30;

// V8 hashes a string of this many characters or more by its length alone,
// so that all property keys of one such length fall in one bucket of the
// isolate's table of keys: a key made from such a string is compared, one
// character after another, with every other key of its length there.
constexpr size_t kLongKeyLength = 16384;

// The keys of kLongKeyLength characters or more that a built-in makes into
// property keys in one native step (Object.fromEntries of a list, a list of
// keys given to JSON.stringify) may have at most this many characters
// together.  n keys of 16,384 characters cost n^2 / 2 comparisons of up to
// 16,384 characters each, and each with the keys of that length that the
// script made before: 256 keys (this limit) took 0.1 s (two-byte 0.2 s,
// and up to 0.5 s beside 800 such keys that the script made in its
// time), 512 took 0.3 s (two-byte 0.45 s, and 1 s beside 400), 4,096
// 13.6 s.
constexpr size_t kScriptLongKeyLimit = size_t{1} << 22;

// The units at the end of a searched text that V8's skip tables cover
// (a text of 251 units in 1 MiB of 'a' took 0 ms, one of 252 164 ms).
constexpr size_t kScriptSearchTableLength = 250;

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

// Ends the guard of a native step that a bounded built-in left open (it
// closes it itself right after the step; a script run stopped between the
// two would leave it open, and V8 would then refuse to run any script code).
// Called after every run of a program.
void settle_native_guard();

// The engine's V8 string of a name (defined in v8_engine.cpp).
v8::Local<v8::String> name_string(v8::Isolate* isolate, const char* name);

}  // namespace module_internal

}  // namespace wexanlu

#endif  // WEXANLU_SRC_V8_BOUNDS_H
