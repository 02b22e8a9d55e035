// The built-ins of a grammar script's context (see v8_bounds.h).
#include "v8_bounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "combining_marks.h"
#include "entry_point_support.h"
#include "v8_census.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace module_internal {

// Takes from the fresh context the built-ins through which a program would
// act on the host beyond its own parse:
// - FinalizationRegistry: its clean-up callbacks are run by the host's event
//   loop, after the parse;
// - Atomics.waitAsync: a timer settles its promise after the parse;
// - WebAssembly: compiling asks Node.js whether the context may, and Node.js
//   reads the answer from data that only its own contexts hold, so in this
//   context it is refused or the process crashes;
// - the array buffers (and every view of them, and Atomics, which works only
//   on them): their memory lies outside V8's heap, and native steps fill or
//   copy it whole;
// - Symbol.for and Symbol.keyFor: the symbol registry is the isolate's and
//   keeps every symbol put there for good;
// - the console methods that keep labels (count, time and their kin, and
//   context, which makes a new console with all of them): the host's
//   console storage keeps those labels for every context;
// - Intl.ListFormat, Intl.Collator, Intl.Segmenter and Intl.v8BreakIterator
//   (V8's older form of Segmenter): their one work is a whole list or text
//   in one native step (ICU copies every string first), which a list or
//   string made cheaply in a few steps of script takes past the memory V8
//   can give (five strings of 2^29 characters joined by ListFormat end the
//   process) or past seconds; String.prototype localeCompare, which
//   compares as a Collator does, stays, bounded.
const char* const kRemovedGlobals[] = {
    "FinalizationRegistry", "WebAssembly",     "Atomics",
    "ArrayBuffer",          "SharedArrayBuffer", "DataView",
    "Int8Array",            "Uint8Array",      "Uint8ClampedArray",
    "Int16Array",           "Uint16Array",     "Int32Array",
    "Uint32Array",          "Float32Array",    "Float64Array",
    "BigInt64Array",        "BigUint64Array"};
const char* const kRemovedSymbolMethods[] = {"for", "keyFor"};
const char* const kRemovedConsoleMethods[] = {
    "count", "countReset", "time",    "timeLog",   "timeEnd",
    "timeStamp", "context", "profile", "profileEnd"};
const char* const kRemovedIntlMembers[] = {"ListFormat", "Collator", "Segmenter",
                                           "v8BreakIterator"};

// What a bounded built-in measures before it runs (bit flags).
enum bound_flags : unsigned {
  kThisText = 1,     // the receiver, as the string the built-in makes of it
  kThisList = 2,     // the receiver's length: a string's, an array's, or the
                     // "length" of any other object
  kFirstText = 4,    // the first argument, as the string made of it
  kFirstList = 8,    // the first argument's length when it is a string or
                     // an array, or the "length" of another object, unless
                     // the built-in walks it by an iterator of script code
  kFirstKeys = 16,   // the own properties of the first argument that are
                     // known without listing them: a string's characters,
                     // an array's length
  kRestKeys = 32,    // the same of every argument after the first, together
  kConcatenating = 64,  // the elements of the receiver and the arguments
                        // together, as concat spreads them
  kReplacing = 128,  // the result that the second argument, a replacement
                     // text, can build from the string measured first
  kSearching = 256,  // the receiver's length times the first argument's,
                     // both as the strings the built-in makes of them
  kObjectThis = 512,  // a method of regular expressions: any other receiver
                      // makes the built-in throw before it reads anything
  kAllMatches = 1024, // replaceAll: every occurrence of a text is replaced,
                      // and a regular expression must be global
  kFlattening = 2048,  // flat: the lists nested in the receiver down to the
                       // depth the first argument gives
  kMappedLists = 4096,  // flatMap: the lists the callback returns, as they
                        // come
  kApplying = 8192,     // Function.prototype.apply: the argument list the
                        // receiver is called with (the second argument)
  kReflectApplying = 16384,  // Reflect.apply: the argument list (the third
                             // argument) the first argument is called with
  kConstructing = 32768,  // Reflect.construct: the argument list (the second
                          // argument) the first argument is constructed with
  kFirstLocales = 1 << 16,   // the locale list of the first argument (a
                             // text, or a list of them), as Intl reads it
  kSecondLocales = 1 << 17,  // the same of the second argument
  kConstructor = 1 << 18,    // a constructor (Intl's): the bounded one is a
                             // function that constructs the original
  kRawList = 1 << 19,        // String.raw: the length of the first
                             // argument's "raw" list
  kReplacerList = 1 << 20,   // JSON.stringify: the second argument's length
                             // when it is a list of keys, and its keys of
                             // kLongKeyLength characters or more
  kHeldResult = 1 << 21,     // Intl.Locale's maximize and minimize: the
                             // Locale made is charged as a constructed one
                             // (see kIntlCharges), nothing measured
  kEntryKeys = 1 << 22,      // Object.fromEntries: the keys of kLongKeyLength
                             // characters or more of the first argument's
                             // entries, as far as it reads them in one step
  kPhrase = 1 << 23,         // a forward search of the first argument, as a
                             // text, in the receiver's text (on the string's
                             // own way, not a protocol method's): the places
                             // it can start at times its length, once it is
                             // longer than V8's skip tables cover
  kAtom = 1 << 24,           // a method of regular expressions: the same of
                             // the expression's source, when it is one
                             // literal (V8 searches it as a text), in the
                             // first argument's text
  kSameStrings = 1 << 25,    // a list searched for a string: the elements
                             // that are strings of its length, times it
  kTextOrder = 1 << 26,      // sort and toSorted: without a compare
                             // function, the elements are compared as texts
                             // by a function of the wrapper program, one
                             // step of script code a comparison
  kMarkRuns = 1 << 27,       // the longest run of combining marks in the
                             // texts measured (kThisText, kFirstText)
  kFirstTag = 1 << 28,       // with kFirstText: the first argument is a
                             // locale tag, its subtags counted (Intl.Locale
                             // reads an Intl.Locale's own tag, and other
                             // values as the string made of them)
  kOptions = 1u << 29,       // the options argument: the texts of the
                             // options Intl reads as strings (see
                             // kOptionReaders)
};

struct bounded_builtin {
  const char* holder;     // a global, or a path of names from one
                          // ("Intl.NumberFormat")
  bool on_prototype;      // the method is on holder.prototype
  const char* name;       // the method, or "@@" + a well-known symbol
  unsigned flags;
  int length;             // the method's "length"
  // The well-known symbol by which the first argument can take the call
  // over (String.prototype.replace calls searchValue[Symbol.replace]), or
  // null.
  const char* protocol;
};

// Every built-in that works through a whole string or list in one native
// step: a termination takes effect only after such a step, so its input is
// bounded before it starts.
const bounded_builtin kBoundedBuiltins[] = {
    {"String", true, "replace", kThisText | kReplacing | kPhrase, 2, "replace"},
    {"String", true, "replaceAll", kThisText | kReplacing | kAllMatches | kPhrase, 2, "replace"},
    {"String", true, "split", kThisText | kPhrase, 2, "split"},
    {"String", true, "normalize", kThisText | kMarkRuns, 0, nullptr},
    {"String", true, "toWellFormed", kThisText, 0, nullptr},
    {"String", true, "match", kThisText, 1, "match"},
    {"String", true, "matchAll", kThisText | kAllMatches, 1, "matchAll"},
    {"String", true, "search", kThisText, 1, "search"},
    {"String", true, "toUpperCase", kThisText, 0, nullptr},
    {"String", true, "toLowerCase", kThisText, 0, nullptr},
    {"String", true, "toLocaleUpperCase", kThisText | kFirstLocales, 0, nullptr},
    {"String", true, "toLocaleLowerCase", kThisText | kFirstLocales, 0, nullptr},
    {"String", true, "localeCompare", kThisText | kFirstText | kSecondLocales | kMarkRuns | kOptions, 1, nullptr},
    {"String", true, "lastIndexOf", kSearching, 1, nullptr},
    {"String", true, "indexOf", kPhrase, 1, nullptr},
    {"String", true, "includes", kPhrase, 1, nullptr},
    {"RegExp", true, "@@replace", kObjectThis | kFirstText | kReplacing | kAtom, 2, nullptr},
    {"RegExp", true, "@@split", kObjectThis | kFirstText | kAtom, 2, nullptr},
    {"RegExp", true, "@@match", kObjectThis | kFirstText | kAtom, 1, nullptr},
    {"RegExp", true, "@@matchAll", kObjectThis | kFirstText | kAtom, 1, nullptr},
    {"RegExp", true, "@@search", kObjectThis | kFirstText | kAtom, 1, nullptr},
    {"RegExp", true, "test", kObjectThis | kAtom, 1, nullptr},
    {"JSON", false, "parse", kFirstText, 2, nullptr},
    {"JSON", false, "stringify", kReplacerList, 3, nullptr},
    {"String", false, "raw", kRawList, 1, nullptr},
    {"globalThis", false, "encodeURI", kFirstText, 1, nullptr},
    {"globalThis", false, "encodeURIComponent", kFirstText, 1, nullptr},
    {"globalThis", false, "decodeURI", kFirstText, 1, nullptr},
    {"globalThis", false, "decodeURIComponent", kFirstText, 1, nullptr},
    {"globalThis", false, "escape", kFirstText, 1, nullptr},
    {"globalThis", false, "unescape", kFirstText, 1, nullptr},
    {"Object", false, "keys", kFirstKeys, 1, nullptr},
    {"Object", false, "values", kFirstKeys, 1, nullptr},
    {"Object", false, "entries", kFirstKeys, 1, nullptr},
    {"Object", false, "getOwnPropertyNames", kFirstKeys, 1, nullptr},
    {"Object", false, "getOwnPropertyDescriptors", kFirstKeys, 1, nullptr},
    {"Object", false, "assign", kRestKeys, 2, nullptr},
    {"Object", false, "fromEntries", kFirstList | kEntryKeys, 1, nullptr},
    {"Reflect", false, "ownKeys", kFirstKeys, 1, nullptr},
    {"Array", false, "from", kFirstList, 1, nullptr},
    {"Array", true, "concat", kConcatenating, 1, nullptr},
    {"Array", true, "copyWithin", kThisList, 2, nullptr},
    {"Array", true, "every", kThisList, 1, nullptr},
    {"Array", true, "fill", kThisList, 1, nullptr},
    {"Array", true, "filter", kThisList, 1, nullptr},
    {"Array", true, "find", kThisList, 1, nullptr},
    {"Array", true, "findIndex", kThisList, 1, nullptr},
    {"Array", true, "findLast", kThisList, 1, nullptr},
    {"Array", true, "findLastIndex", kThisList, 1, nullptr},
    {"Array", true, "flat", kThisList | kFlattening, 0, nullptr},
    {"Array", true, "flatMap", kThisList | kMappedLists, 1, nullptr},
    {"Array", true, "forEach", kThisList, 1, nullptr},
    {"Array", true, "includes", kThisList | kSameStrings, 1, nullptr},
    {"Array", true, "indexOf", kThisList | kSameStrings, 1, nullptr},
    {"Array", true, "join", kThisList, 1, nullptr},
    {"Array", true, "lastIndexOf", kThisList | kSameStrings, 1, nullptr},
    {"Array", true, "map", kThisList, 1, nullptr},
    {"Array", true, "reduce", kThisList, 1, nullptr},
    {"Array", true, "reduceRight", kThisList, 1, nullptr},
    {"Array", true, "reverse", kThisList, 0, nullptr},
    {"Array", true, "shift", kThisList, 0, nullptr},
    {"Array", true, "unshift", kThisList, 1, nullptr},
    {"Array", true, "slice", kThisList, 2, nullptr},
    {"Array", true, "some", kThisList, 1, nullptr},
    {"Array", true, "sort", kThisList | kTextOrder, 1, nullptr},
    {"Array", true, "splice", kThisList, 2, nullptr},
    {"Array", true, "toLocaleString", kThisList, 0, nullptr},
    {"Array", true, "toReversed", kThisList, 0, nullptr},
    {"Array", true, "toSorted", kThisList | kTextOrder, 1, nullptr},
    {"Array", true, "toSpliced", kThisList, 2, nullptr},
    {"Array", true, "toString", kThisList, 0, nullptr},
    {"Array", true, "with", kThisList, 2, nullptr},
    {"Function", true, "apply", kApplying, 2, nullptr},
    // A locale list is walked to its length, each text a tag (Intl drops
    // the repeated ones, comparing every tag with those kept); a text or
    // string of the text's own is parsed whole.
    {"Number", true, "toLocaleString", kFirstLocales | kOptions, 0, nullptr},
    {"BigInt", true, "toLocaleString", kFirstLocales | kOptions, 0, nullptr},
    {"Date", true, "toLocaleString", kFirstLocales | kOptions, 0, nullptr},
    {"Date", true, "toLocaleDateString", kFirstLocales | kOptions, 0, nullptr},
    {"Date", true, "toLocaleTimeString", kFirstLocales | kOptions, 0, nullptr},
    {"Intl", false, "getCanonicalLocales", kFirstLocales, 1, nullptr},
    {"Intl.DateTimeFormat", false, "supportedLocalesOf", kFirstLocales | kOptions, 1, nullptr},
    {"Intl.NumberFormat", false, "supportedLocalesOf", kFirstLocales | kOptions, 1, nullptr},
    {"Intl.PluralRules", false, "supportedLocalesOf", kFirstLocales | kOptions, 1, nullptr},
    {"Intl.RelativeTimeFormat", false, "supportedLocalesOf", kFirstLocales | kOptions, 1, nullptr},
    {"Intl.DisplayNames", false, "supportedLocalesOf", kFirstLocales | kOptions, 1, nullptr},
    {"Intl.DisplayNames", true, "of", kFirstText | kFirstTag, 1, nullptr},
    {"Intl.Locale", true, "maximize", kHeldResult, 0, nullptr},
    {"Intl.Locale", true, "minimize", kHeldResult, 0, nullptr},
    // Constructors last: their statics above are bounded on the original
    // first, then carried over to the bounded constructor.
    {"Intl", false, "DateTimeFormat", kConstructor | kFirstLocales | kOptions, 0, nullptr},
    {"Intl", false, "NumberFormat", kConstructor | kFirstLocales | kOptions, 0, nullptr},
    {"Intl", false, "PluralRules", kConstructor | kFirstLocales | kOptions, 0, nullptr},
    {"Intl", false, "RelativeTimeFormat", kConstructor | kFirstLocales | kOptions, 0, nullptr},
    {"Intl", false, "DisplayNames", kConstructor | kFirstLocales | kOptions, 2, nullptr},
    {"Intl", false, "Locale", kConstructor | kFirstText | kFirstTag | kOptions, 1, nullptr},
    {"Reflect", false, "apply", kReflectApplying, 3, nullptr},
    {"Reflect", false, "construct", kConstructing, 2, nullptr},
};
constexpr size_t kBoundedCount = sizeof(kBoundedBuiltins) / sizeof(kBoundedBuiltins[0]);

// The bounded built-in that a script calls is a small strict-mode method,
// made for each context by the wrapper program below: a native function
// gets its receiver as V8 converts it for sloppy code (undefined becomes
// the global object, a primitive its wrapper object), while a strict
// method gets it as given.  The method hands its receiver and arguments to
// the native `measure` (which throws the refusal, or says which converted
// receiver and arguments to use), then calls the original built-in from
// script, through the context's own Reflect.apply, taken before the
// grammar's code runs.  Nothing the grammar can change is on that way:
// the arguments are passed as the arguments object (no iteration), and
// what `measure` returns is a fresh array of two own elements.
//
// `measure` returns undefined when the original is called with the
// receiver and arguments as they came, or [receiver, arguments] where
// arguments is undefined when only the receiver changed, or [result] when
// it did the built-in's work itself (replace and replaceAll of a search
// text, see replace_text).

// The embedder-data slot of a script's context that holds what `measure`
// compares against: the original accessors of RegExp.prototype that the
// "flags" of a regular expression are read by, taken before the grammar's
// code runs (the context is the engine's own: nothing else keeps data in
// it).  "flags" reads each of the others.
constexpr int kOriginalsSlot = 1;
const char* const kRegExpAccessors[] = {"flags",     "global",  "hasIndices",
                                        "ignoreCase", "multiline", "dotAll",
                                        "unicode",   "unicodeSets", "sticky"};
constexpr size_t kRegExpAccessorCount = sizeof(kRegExpAccessors) / sizeof(kRegExpAccessors[0]);
// After the accessors, in the same slot: the original methods by which a
// String or Number object is turned into a string (a key given as such an
// object is), read by the wrapper program before the grammar's code runs.
struct wrapper_conversion {
  const char* holder;
  const char* name;
};
const wrapper_conversion kWrapperConversions[] = {
    {"String", "toString"}, {"String", "valueOf"}, {"Number", "toString"}, {"Number", "valueOf"}};
constexpr size_t kWrapperConversionCount =
    sizeof(kWrapperConversions) / sizeof(kWrapperConversions[0]);

// The slot that holds the prototype of every forwarding handler: a proxy
// that the grammar's code makes (by the context's Proxy or Proxy.revocable,
// see proxy_program_text) has as its handler an object of that prototype
// whose own "handler" is the grammar's handler.
constexpr int kForwardingSlot = 5;

// After them in the same list, in the wrapper program's order, the
// originals that the measures compare against or call.
enum after_accessors : uint32_t {
  kExecOriginal,       // RegExp.prototype.exec (original_exec)
  kArrayOriginal,      // Array, its Symbol.species getter and Symbol.species
  kSpeciesGetter,      // (flat_species_free)
  kSpeciesSymbol,
  kLocaleToString,     // Intl.Locale.prototype.toString, which gives an
                       // Intl.Locale's tag and throws for any other value, put
                       // there when the script first reads Intl (no
                       // Intl.Locale exists before)
  kReflectGetOriginal  // Reflect.get, by which an options argument's stand-in
                       // reads for a receiver of Intl's own (options_get)
};
constexpr uint32_t kLocaleTagSlot = kRegExpAccessorCount + kWrapperConversionCount + kLocaleToString;

// The original at `place` after the accessors and kWrapperConversions in
// the list of kOriginalsSlot; empty in a context that was not prepared.
v8::MaybeLocal<v8::Value> original_after_accessors(v8::Local<v8::Context> context,
                                                   after_accessors place) {
  if (context->GetNumberOfEmbedderDataFields() <= static_cast<uint32_t>(kOriginalsSlot)) return {};
  v8::Local<v8::Value> slot = context->GetEmbedderData(kOriginalsSlot);
  if (!slot->IsArray()) return {};
  return slot.As<v8::Array>()->Get(
      context, static_cast<uint32_t>(kRegExpAccessorCount + kWrapperConversionCount) + place);
}

// Made once for the isolate that uses the module and released by the
// module's clean-up while the isolate lives.
v8::Isolate* template_isolate = nullptr;
v8::Persistent<v8::FunctionTemplate> measure_template;
v8::Persistent<v8::FunctionTemplate> count_template;
v8::Persistent<v8::FunctionTemplate> flat_help_template;
v8::Persistent<v8::FunctionTemplate> trap_keys_template;
v8::Persistent<v8::FunctionTemplate> hold_template;
v8::Persistent<v8::UnboundScript> wrapper_program;
int wrapper_program_id = v8::UnboundScript::kNoScriptId;
v8::Persistent<v8::Name> protocol_keys[kBoundedCount];
// Property names the bounds read often, and the lazy globals that every
// context's preparation reads.
enum common_name {
  kLengthName, kGetName, kValueName, kFlagsName, kOwnKeysName, kIntlName, kConsoleName,
  kHandlerName, kProxyName, kZeroName, kNameCount
};
const char* const kCommonNameTexts[kNameCount] = {"length", "get",  "value",  "flags",
                                                  "ownKeys", "Intl", "console", "handler",
                                                  "Proxy", "0"};
v8::Persistent<v8::String> common_names[kNameCount];
v8::Persistent<v8::String> accessor_names[kRegExpAccessorCount];
// The options that Intl reads from an options argument, by name.  A
// reader (kOptionReaders) reads some of them: those it converts to
// strings and hands to ICU whole (a numberingSystem, a timeZone, ...),
// and those it converts to numbers or booleans, whose getters or
// conversions run script code among its reads all the same.
const char* const kOptionNames[] = {
    "localeMatcher", "numberingSystem", "style", "currency", "currencyDisplay", "currencySign",
    "unit", "unitDisplay", "notation", "roundingPriority", "trailingZeroDisplay",
    "compactDisplay", "useGrouping", "signDisplay", "roundingMode", "roundingIncrement",
    "minimumIntegerDigits", "minimumFractionDigits", "maximumFractionDigits",
    "minimumSignificantDigits", "maximumSignificantDigits", "type", "numeric", "fallback",
    "languageDisplay", "weekday", "era", "year", "month", "day", "dayPeriod", "hour", "minute",
    "second", "dateStyle", "timeStyle", "calendar", "hourCycle", "timeZone", "timeZoneName",
    "formatMatcher", "fractionalSecondDigits", "hour12", "language", "script", "region",
    "collation", "caseFirst", "usage", "sensitivity", "ignorePunctuation"};
constexpr size_t kOptionNameCount = sizeof(kOptionNames) / sizeof(kOptionNames[0]);
static_assert(kOptionNameCount <= 64, "the options of a reader are bits of a word");
v8::Persistent<v8::String> option_names[kOptionNameCount];

// The guard of a native step that must run no script code (concat's,
// and RegExp's replace and split):
// while it is open, V8 throws the string kGuardText where it would enter
// script code (a getter, a proxy's trap, a species constructor, a
// conversion), before that code runs.  The measure opens it right before
// the wrapper calls the original, and the wrapper closes it right after
// (see the wrapper of concat): only native code runs between the two.
// V8 enters script code from a C++ built-in only through one call
// (Execution::Call and New), which the guard refuses; the built-ins of
// V8's own script (CSA and Torque) call script code otherwise, and are not
// guarded this way.  Whether it works with this V8 is tried once, on the
// first context prepared (guard_works).  Kept as the templates are, for
// the one isolate that uses the module (a thread-local variable of a
// loaded module costs a call at each use, some 25 ns a call of concat).
using guard_scope = v8::Isolate::DisallowJavascriptExecutionScope;
struct native_guard {
  alignas(guard_scope) unsigned char storage[sizeof(guard_scope)];
  bool open = false;
};
native_guard guard;
constexpr const char* kGuardText = "illegal access";
enum class guard_trial : unsigned char { kUntried, kWorks, kFails };
guard_trial guard_works = guard_trial::kUntried;

void open_native_guard(v8::Isolate* isolate) {
  if (guard.open) return;
  new (guard.storage) guard_scope(isolate, guard_scope::THROW_ON_FAILURE);
  guard.open = true;
}

void settle_native_guard() {
  if (!guard.open) return;
  reinterpret_cast<guard_scope*>(guard.storage)->~guard_scope();
  guard.open = false;
}

void release_bound_templates() {
  guard_works = guard_trial::kUntried;
  measure_template.Reset();
  count_template.Reset();
  flat_help_template.Reset();
  trap_keys_template.Reset();
  hold_template.Reset();
  wrapper_program.Reset();
  wrapper_program_id = v8::UnboundScript::kNoScriptId;
  for (v8::Persistent<v8::Name>& k : protocol_keys) k.Reset();
  for (v8::Persistent<v8::String>& n : common_names) n.Reset();
  for (v8::Persistent<v8::String>& n : accessor_names) n.Reset();
  for (v8::Persistent<v8::String>& n : option_names) n.Reset();
  template_isolate = nullptr;
}

v8::Local<v8::String> common(v8::Isolate* isolate, common_name name) {
  return common_names[name].Get(isolate);
}

// The text of a built-in's name in its errors: "replace", "[Symbol.replace]".
std::string builtin_name(const bounded_builtin& b) {
  if (std::strncmp(b.name, "@@", 2) == 0) return std::string("[Symbol.") + (b.name + 2) + "]";
  return b.name;
}

// The length of a string or String object, or -1 for any other value.
double text_length(v8::Local<v8::Value> value) {
  if (value->IsString()) return value.As<v8::String>()->Length();
  if (value->IsStringObject())
    return value.As<v8::StringObject>()->ValueOf()->Length();
  return -1;
}

// What a built-in finds when it reads `key` of a value, found without
// running script code: the first own property of that name along the
// prototype chain, through proxies that have no "get" trap (such a proxy
// reads its target).  A getter, or a proxy's trap, runs script code that
// could answer the built-in otherwise than it would answer here.
enum class lookup : unsigned char {
  kAbsent,
  kData,     // `value` is the property's value
  kGetter,   // `value` is the getter
  kTrap,     // a proxy on the way has a "get" trap (or too deep a nesting
             // of proxies to follow)
  kThrows,   // a revoked proxy, or a trap that is not a function, on the
             // way: the built-in throws a TypeError when it reads the key
};

struct chain_property {
  lookup kind = lookup::kAbsent;
  v8::Local<v8::Value> value;
};

// Proxies whose handlers are proxies, followed this deep.
constexpr int kProxyDepth = 32;

// The handler that the grammar's code gave `proxy`: the "handler" of the
// forwarding handler that the context's Proxy put in its place (whose
// traps are those the grammar's handler holds), or the proxy's own handler
// when another made it.
v8::Local<v8::Value> given_handler(v8::Local<v8::Context> context, v8::Local<v8::Proxy> proxy) {
  v8::Local<v8::Value> handler = proxy->GetHandler();
  // (Reading past the slots is a fatal error of V8's.)
  if (!handler->IsObject() || handler->IsProxy() ||
      context->GetNumberOfEmbedderDataFields() <= static_cast<uint32_t>(kForwardingSlot))
    return handler;
  v8::Local<v8::Object> forwarding = handler.As<v8::Object>();
  if (!forwarding->GetPrototype()->StrictEquals(context->GetEmbedderData(kForwardingSlot)))
    return handler;
  // An own data property that only the wrapper program writes: read
  // without script code.
  v8::Local<v8::Value> given;
  if (!forwarding->GetRealNamedProperty(context, common(context->GetIsolate(), kHandlerName))
           .ToLocal(&given))
    return handler;
  return given;
}

v8::Maybe<chain_property> find_on_chain(v8::Local<v8::Context> context,
                                        v8::Local<v8::Value> start,
                                        v8::Local<v8::Name> key, int depth = 0) {
  v8::Isolate* isolate = context->GetIsolate();
  chain_property property;
  v8::Local<v8::Value> link = start;
  if (!link->IsObject() && !link->IsNullOrUndefined() &&
      !link->ToObject(context).ToLocal(&link))
    return v8::Nothing<chain_property>();
  while (link->IsObject()) {
    v8::Local<v8::Object> holder = link.As<v8::Object>();
    if (holder->IsProxy()) {
      v8::Local<v8::Proxy> proxy = holder.As<v8::Proxy>();
      if (proxy->IsRevoked()) {
        property.kind = lookup::kThrows;
        return v8::Just(property);
      }
      if (depth >= kProxyDepth) {
        property.kind = lookup::kTrap;
        return v8::Just(property);
      }
      chain_property trap;
      if (!find_on_chain(context, given_handler(context, proxy), common(isolate, kGetName),
                         depth + 1)
               .To(&trap))
        return v8::Nothing<chain_property>();
      const bool no_trap = trap.kind == lookup::kAbsent ||
                           (trap.kind == lookup::kData && trap.value->IsNullOrUndefined());
      if (!no_trap) {
        property.kind = trap.kind == lookup::kThrows ||
                                (trap.kind == lookup::kData && !trap.value->IsFunction())
                            ? lookup::kThrows
                            : lookup::kTrap;
        return v8::Just(property);
      }
      link = proxy->GetTarget();
      continue;
    }
    // Most look-ups miss on most of the chain: asked first, without
    // making a descriptor (no interceptor is on a grammar's objects).
    bool own = false;
    if (!holder->HasRealNamedProperty(context, key).To(&own))
      return v8::Nothing<chain_property>();
    if (!own) {
      link = holder->GetPrototype();
      continue;
    }
    // A data property (most that are found) is read without making a
    // descriptor, which costs some 70 ns more; an accessor, the script's
    // or one of V8's own (which reads as data: an array's "length"), is told
    // apart by its descriptor.
    bool callback = true;
    if (!holder->HasRealNamedCallbackProperty(context, key).To(&callback))
      return v8::Nothing<chain_property>();
    if (!callback && holder->GetRealNamedProperty(context, key).ToLocal(&property.value)) {
      property.kind = lookup::kData;
      return v8::Just(property);
    }
    v8::Local<v8::Value> descriptor;
    if (!holder->GetOwnPropertyDescriptor(context, key).ToLocal(&descriptor))
      return v8::Nothing<chain_property>();
    if (descriptor->IsObject()) {
      // Read as own: the script may have put a "get" or "value" on
      // Object.prototype.
      v8::Local<v8::Object> d = descriptor.As<v8::Object>();
      bool accessor = false;
      if (!d->HasOwnProperty(context, common(isolate, kGetName)).To(&accessor))
        return v8::Nothing<chain_property>();
      property.kind = accessor ? lookup::kGetter : lookup::kData;
      if (!d->Get(context, accessor ? common(isolate, kGetName) : common(isolate, kValueName))
               .ToLocal(&property.value))
        return v8::Nothing<chain_property>();
      return v8::Just(property);
    }
    link = holder->GetPrototype();
  }
  return v8::Just(property);
}

// A measured length or count, or why it cannot be known before the call.
enum class unknown : unsigned char {
  kNone,
  kGetter,      // read by a getter
  kTrap,        // read through a proxy's trap
  kConversion,  // an object, which the built-in converts by script code
};

// Why a value read through a getter (kGetter) or a proxy's trap (else)
// is not known before the call.
unknown read_by_code(lookup kind) {
  return kind == lookup::kGetter ? unknown::kGetter : unknown::kTrap;
}

struct measure_result {
  double value = 0;
  unknown why = unknown::kNone;
  const char* subject = "a length";  // what was read, for the refusal
  bool steps = false;  // flat: script code would run inside it (a proxy's
                       // has trap), so it is made as steps of script code
};

// The "length" of an object as ToLength makes it for the built-in.  A
// length that cannot be read (a revoked proxy) counts 0: the built-in
// throws when it reads it.
v8::Maybe<measure_result> length_property(v8::Local<v8::Context> context,
                                          v8::Local<v8::Value> object) {
  measure_result result;
  chain_property length;
  if (!find_on_chain(context, object, common(context->GetIsolate(), kLengthName)).To(&length))
    return v8::Nothing<measure_result>();
  switch (length.kind) {
    case lookup::kAbsent:
    case lookup::kThrows: return v8::Just(result);
    case lookup::kGetter: result.why = unknown::kGetter; return v8::Just(result);
    case lookup::kTrap: result.why = unknown::kTrap; return v8::Just(result);
    case lookup::kData: break;
  }
  if (length.value->IsObject()) {
    result.why = unknown::kConversion;
    return v8::Just(result);
  }
  // A primitive converts without script code.  A symbol or BigInt counts
  // 0: the built-in throws its TypeError when it converts it, after the
  // script code that it runs before (concat reads an item's length only
  // after the items before it).
  if (length.value->IsSymbol() || length.value->IsBigInt()) return v8::Just(result);
  v8::Local<v8::Number> number;
  if (!length.value->ToNumber(context).ToLocal(&number)) return v8::Nothing<measure_result>();
  const double n = number->Value();
  result.value = n > 0 ? n : 0.0;
  return v8::Just(result);
}

// The number of elements a list built-in would walk through `value`: a
// string's or array's length, or the "length" of another value.
v8::Maybe<measure_result> list_length(v8::Local<v8::Context> context,
                                      v8::Local<v8::Value> value) {
  measure_result result;
  const double text = text_length(value);
  if (text >= 0) {
    result.value = text;
    return v8::Just(result);
  }
  if (value->IsArray()) {
    result.value = value.As<v8::Array>()->Length();
    return v8::Just(result);
  }
  if (value->IsNullOrUndefined()) return v8::Just(result);
  return length_property(context, value);
}

// Whether IsArray holds for `value`, looking through proxies (a revoked
// one makes the built-in throw: false).
bool is_array(v8::Local<v8::Value> value) {
  // A proxy's target is fixed when it is made: the chain ends.
  while (value->IsProxy()) {
    v8::Local<v8::Proxy> proxy = value.As<v8::Proxy>();
    if (proxy->IsRevoked()) return false;
    value = proxy->GetTarget();
  }
  return value->IsArray();
}

// The number of elements concat adds for `value`: the elements of an array
// that does not refuse spreading or of another object that asks for it
// (Symbol.isConcatSpreadable), else the value itself.  Unless `precise`,
// an array counts what it would at most (its Symbol.isConcatSpreadable is
// not looked up: a call within the bound so counted is within it).  The receiver is the string's characters too when
// it is a string (String.prototype may ask for spreading).
v8::Maybe<measure_result> concat_count(v8::Local<v8::Context> context,
                                       v8::Local<v8::Value> value, bool receiver, bool precise) {
  measure_result result;
  if (!value->IsObject()) {
    const double text = receiver ? text_length(value) : -1;
    result.value = std::max(text, 1.0);
    return v8::Just(result);
  }
  if (!precise && value->IsArray()) {
    // At most: spread, its length; else one element.
    result.value = std::max(1.0, static_cast<double>(value.As<v8::Array>()->Length()));
    return v8::Just(result);
  }
  chain_property spreadable;
  if (!find_on_chain(context, value, v8::Symbol::GetIsConcatSpreadable(context->GetIsolate()))
           .To(&spreadable))
    return v8::Nothing<measure_result>();
  switch (spreadable.kind) {
    // What a getter or trap will say is not known: counted as spread, as
    // many elements as its length (itself measured without script code).
    case lookup::kGetter:
    case lookup::kTrap: return length_property(context, value);
    case lookup::kThrows: return v8::Just(result);
    case lookup::kData:
      if (!spreadable.value->IsUndefined()) {
        if (!spreadable.value->BooleanValue(context->GetIsolate())) {
          result.value = 1;
          return v8::Just(result);
        }
        return length_property(context, value);
      }
      break;
    case lookup::kAbsent: break;
  }
  if (value->IsArray()) {
    result.value = value.As<v8::Array>()->Length();
    return v8::Just(result);
  }
  if (is_array(value)) return length_property(context, value);
  result.value = 1;
  return v8::Just(result);
}

// The number of own properties that Object.keys and its kin would list for
// `value`, as far as it is known without listing them: a string's
// characters, or an array's elements (its length), with their unit,
// through proxies without an "ownKeys" trap (such a proxy lists its
// target's keys); 0 for another object, whose keys V8 would take as long to
// count as to list, and for a proxy whose trap, script code, makes the list.
v8::Maybe<double> key_count(v8::Local<v8::Context> context, v8::Local<v8::Value> value,
                            const char** units) {
  *units = "elements";
  while (value->IsProxy()) {
    v8::Local<v8::Proxy> proxy = value.As<v8::Proxy>();
    if (proxy->IsRevoked()) return v8::Just(0.0);
    chain_property trap;
    if (!find_on_chain(context, given_handler(context, proxy),
                       common(context->GetIsolate(), kOwnKeysName))
             .To(&trap))
      return v8::Nothing<double>();
    if (!(trap.kind == lookup::kAbsent ||
          (trap.kind == lookup::kData && trap.value->IsNullOrUndefined())))
      return v8::Just(0.0);
    value = proxy->GetTarget();
  }
  const double text = text_length(value);
  if (text >= 0) {
    *units = "characters";
    return v8::Just(text);
  }
  if (value->IsArray()) return v8::Just<double>(value.As<v8::Array>()->Length());
  return v8::Just(0.0);
}

v8::Maybe<chain_property> element_on_chain(v8::Local<v8::Context> context,
                                           v8::Local<v8::Value> list, uint32_t index);

// The characters of `key` when it is a string of kLongKeyLength or more,
// else 0.
double long_key_length(v8::Local<v8::Value> key) {
  if (!key->IsString()) return 0;
  const double length = key.As<v8::String>()->Length();
  return length >= static_cast<double>(kLongKeyLength) ? length : 0.0;
}

// What an object has at an own index, read without script code.
enum class own_element : unsigned char { kAbsent, kData, kAccessor };

v8::Maybe<own_element> own_element_at(v8::Local<v8::Context> context,
                                      v8::Local<v8::Object> object, uint32_t index,
                                      v8::Local<v8::Value>* value) {
  v8::Isolate* isolate = context->GetIsolate();
  bool has = false;
  if (!object->HasRealIndexedProperty(context, index).To(&has))
    return v8::Nothing<own_element>();
  if (!has) return v8::Just(own_element::kAbsent);
  v8::Local<v8::String> key = common(isolate, kZeroName);
  if (index != 0 && !v8::Integer::NewFromUnsigned(isolate, index)->ToString(context).ToLocal(&key))
    return v8::Nothing<own_element>();
  bool accessor = false;
  if (!object->HasRealNamedCallbackProperty(context, key).To(&accessor))
    return v8::Nothing<own_element>();
  if (accessor) return v8::Just(own_element::kAccessor);
  if (!object->Get(context, index).ToLocal(value)) return v8::Nothing<own_element>();
  return v8::Just(own_element::kData);
}

// The characters of the keys of kLongKeyLength or more that
// Object.fromEntries makes in one native step of the list `list`, counted
// until they pass `limit`.  V8 works through an array in one step while its
// entries are arrays whose key (element 0, a hole being undefined) is a
// primitive that is no BigInt; at the first other entry it stops (an entry
// that is no object throws) and begins again by the iterator protocol,
// whose steps a termination stops; an array with an accessor element, or
// any other list, it walks by that protocol from the start.  Counted up to
// such an entry (a list so walked costs the count of its keys at most).
v8::Maybe<double> entry_long_keys(v8::Local<v8::Context> context, v8::Local<v8::Value> list,
                                  double limit) {
  double total = 0;
  if (!list->IsArray()) return v8::Just(total);
  v8::Local<v8::Array> entries = list.As<v8::Array>();
  const uint32_t length = entries->Length();
  for (uint32_t i = 0; i < length && total <= limit; ++i) {
    v8::Local<v8::Value> entry;
    own_element found;
    if (!own_element_at(context, entries, i, &entry).To(&found)) return v8::Nothing<double>();
    if (found != own_element::kData || !entry->IsArray()) break;
    v8::Local<v8::Value> key;
    if (!own_element_at(context, entry.As<v8::Object>(), 0, &key).To(&found))
      return v8::Nothing<double>();
    if (found == own_element::kAccessor) break;
    if (found == own_element::kAbsent) continue;  // undefined
    if (key->IsObject() || key->IsBigInt()) break;
    total += long_key_length(key);
  }
  return v8::Just(total);
}

// The script of the function that calling `fn` runs: a bound function
// calls its target (bound any number of times); kNoScriptId for a native
// function or a value that is no function.
int called_script_id(v8::Local<v8::Value> fn) {
  if (!fn->IsFunction()) return v8::UnboundScript::kNoScriptId;
  for (v8::Local<v8::Value> target = fn.As<v8::Function>()->GetBoundFunction();
       target->IsFunction(); target = target.As<v8::Function>()->GetBoundFunction())
    fn = target;
  return fn.As<v8::Function>()->ScriptId();
}

// Whether calling `fn` runs the grammar's code or the wrapper program's: a
// step of script, where a termination takes effect.
bool runs_script(v8::Local<v8::Value> fn) {
  return called_script_id(fn) != v8::UnboundScript::kNoScriptId;
}

// How JSON.stringify turns a String or Number object of its list of keys
// into a key (ToString: its Symbol.toPrimitive, else toString, else
// valueOf): the characters of a key of kLongKeyLength or more that the
// original method of a String object gives (its own text), 0 when the key
// is short or when a step of script code makes it (a method of script
// code, a getter, a proxy's trap), or -1 when another built-in does,
// whose text is not known before it runs.
v8::Maybe<double> wrapper_key_length(v8::Local<v8::Context> context,
                                     v8::Local<v8::Object> wrapper) {
  v8::Isolate* isolate = context->GetIsolate();
  chain_property method;
  if (!find_on_chain(context, wrapper, v8::Symbol::GetToPrimitive(isolate)).To(&method))
    return v8::Nothing<double>();
  if (method.kind == lookup::kData && !method.value->IsNullOrUndefined())
    return v8::Just(runs_script(method.value) || !method.value->IsFunction() ? 0.0 : -1.0);
  if (method.kind != lookup::kAbsent && method.kind != lookup::kData) return v8::Just(0.0);
  v8::Local<v8::Value> slot;
  if (context->GetNumberOfEmbedderDataFields() <= static_cast<uint32_t>(kOriginalsSlot) ||
      !(slot = context->GetEmbedderData(kOriginalsSlot))->IsArray())
    return v8::Just(-1.0);
  for (const char* name : {"toString", "valueOf"}) {
    if (!find_on_chain(context, wrapper, name_string(isolate, name)).To(&method))
      return v8::Nothing<double>();
    if (method.kind == lookup::kAbsent || (method.kind == lookup::kData && !method.value->IsFunction()))
      continue;
    if (method.kind != lookup::kData || runs_script(method.value)) return v8::Just(0.0);
    for (uint32_t i = 0; i < kWrapperConversionCount; ++i) {
      v8::Local<v8::Value> original;
      if (!slot.As<v8::Array>()->Get(context, kRegExpAccessorCount + i).ToLocal(&original))
        return v8::Nothing<double>();
      if (!original->StrictEquals(method.value)) continue;
      // The original's own text, a number's digits, or a TypeError (a
      // method of the other kind of object).
      const bool text = std::strcmp(kWrapperConversions[i].holder, "String") == 0;
      if (!text || !wrapper->IsStringObject()) return v8::Just(0.0);
      return v8::Just(long_key_length(wrapper.As<v8::StringObject>()->ValueOf()));
    }
    return v8::Just(-1.0);
  }
  return v8::Just(0.0);  // a TypeError
}

// The characters of the keys of kLongKeyLength or more in JSON.stringify's
// list of keys `list` (of `length` elements, measured), counted until they
// pass `limit`: its strings, and the String objects that their original
// method turns into their own text.  An element read by a getter or a
// proxy's trap, or an object turned into a string by script code, is a
// step of script code and not counted.  *unknown is set when a String or
// Number object is turned into a string by another built-in.
v8::Maybe<double> replacer_long_keys(v8::Local<v8::Context> context, v8::Local<v8::Value> list,
                                     double length, double limit, bool* unknown) {
  double total = 0;
  *unknown = false;
  for (uint32_t i = 0; i < length && total <= limit; ++i) {
    chain_property element;
    // An array's own elements are read first (most lists), a hole along
    // the chain, a proxy's elements through its target.
    own_element own = own_element::kAbsent;
    if (list->IsArray() &&
        !own_element_at(context, list.As<v8::Object>(), i, &element.value).To(&own))
      return v8::Nothing<double>();
    if (own == own_element::kAccessor) continue;
    if (own == own_element::kData) element.kind = lookup::kData;
    else if (!element_on_chain(context, list, i).To(&element)) return v8::Nothing<double>();
    if (element.kind != lookup::kData) continue;
    if (element.value->IsStringObject() || element.value->IsNumberObject()) {
      double made = 0;
      if (!wrapper_key_length(context, element.value.As<v8::Object>()).To(&made))
        return v8::Nothing<double>();
      if (made < 0) {
        *unknown = true;
        return v8::Just(total);
      }
      total += made;
      continue;
    }
    total += long_key_length(element.value);
  }
  return v8::Just(total);
}

// Whether `fn` is a function of the grammar's own code (not a built-in, a
// bound function or one of the bounded built-ins): a call of it is a step
// of script that a termination can stop.
bool is_script_function(v8::Local<v8::Value> fn) {
  const int id = called_script_id(fn);
  return id != v8::UnboundScript::kNoScriptId && id != wrapper_program_id;
}

// The length of the text that ToString makes of a primitive, made without
// script code (a symbol, which makes the built-in throw, counts 0).
double primitive_text_length(v8::Local<v8::Context> context, v8::Local<v8::Value> value) {
  const double text = text_length(value);
  if (text >= 0) return text;
  if (value->IsSymbol() || value->IsObject()) return 0;
  v8::Local<v8::String> made;
  if (!value->ToString(context).ToLocal(&made)) return 0;
  return made->Length();
}

// The UTF-16 units of a string measured within kScriptBuiltinLimit.
std::u16string text_units(v8::Isolate* isolate, v8::Local<v8::String> text) {
  std::u16string units(static_cast<size_t>(text->Length()), u'\0');
  text->Write(isolate, reinterpret_cast<uint16_t*>(units.data()), 0, text->Length(),
              v8::String::NO_NULL_TERMINATION);
  return units;
}

// Calls `visit` with each UTF-16 unit of `text` in turn, read a small
// chunk at a time (a text may be far longer than what is worth copying
// whole), until it returns true; whether it did.
template <typename Visit>
bool any_unit(v8::Isolate* isolate, v8::Local<v8::String> text, Visit visit) {
  constexpr int kChunk = 4096;
  uint16_t chunk[kChunk];
  const int length = text->Length();
  for (int start = 0; start < length; start += kChunk) {
    const int count = std::min(kChunk, length - start);
    text->Write(isolate, chunk, start, count, v8::String::NO_NULL_TERMINATION);
    for (int i = 0; i < count; ++i)
      if (visit(static_cast<char16_t>(chunk[i]))) return true;
  }
  return false;
}

// What a code point adds to the runs of combining marks (see
// combining_marks.h), one byte: its leading marks (bits 0-1), its trailing
// marks (bits 2-3), and bit 4 when it has no starter.  0 for a starter
// alone, as nearly every code point is.  Looked up in two steps, by blocks
// of 128 code points, the blocks without marks all one.
class mark_table {
 public:
  static constexpr unsigned kLeading = 3, kTrailingShift = 2, kNoStarter = 16;

  mark_table() {
    blocks_.assign(kBlockSize, 0);  // block 0: no marks
    std::vector<unsigned char> block(kBlockSize);
    size_t r = 0;
    for (size_t b = 0; b < kBlockCount; ++b) {
      const char32_t first = static_cast<char32_t>(b * kBlockSize);
      const char32_t last = first + kBlockSize - 1;
      while (r < kCombiningRangeCount && kCombiningRanges[r].last < first) ++r;
      if (r == kCombiningRangeCount || kCombiningRanges[r].first > last) continue;
      std::fill(block.begin(), block.end(), 0);
      for (size_t i = r; i < kCombiningRangeCount && kCombiningRanges[i].first <= last; ++i) {
        const combining_range& range = kCombiningRanges[i];
        const unsigned char value = static_cast<unsigned char>(
            range.leading | range.trailing << kTrailingShift | (range.starter ? 0 : kNoStarter));
        for (char32_t c = std::max(range.first, first); c <= std::min(range.last, last); ++c)
          block[c - first] = value;
      }
      // Blocks alike (the many of one script's marks) are kept once.
      size_t found = 0;
      for (size_t k = 0; k < blocks_.size() && found == 0; k += kBlockSize)
        if (std::equal(block.begin(), block.end(), blocks_.begin() + static_cast<long>(k)))
          found = k;
      if (found == 0) {
        found = blocks_.size();
        blocks_.insert(blocks_.end(), block.begin(), block.end());
      }
      index_[b] = static_cast<uint32_t>(found);
    }
  }

  unsigned char operator()(char32_t c) const {
    return blocks_[index_[c / kBlockSize] + c % kBlockSize];
  }

 private:
  static constexpr size_t kBlockSize = 128;
  static constexpr size_t kBlockCount = 0x110000 / kBlockSize;
  std::array<uint32_t, kBlockCount> index_{};
  std::vector<unsigned char> blocks_;
};

// Whether `text` has `width` units in a row none of which holds a starter:
// each a combining mark of the basic plane (with no starter in its
// decomposition) or a surrogate (which may be half of a mark).  Read a
// chunk at a time, the chunks overlapping by width - 1 units so that every
// such stretch lies within one; within a chunk, each unit tested stands
// for the `width` before it when it holds a starter, as nearly every unit
// of a text does (all below U+0300).
bool mark_stretch(v8::Isolate* isolate, v8::Local<v8::String> text, const mark_table& marks,
                  int width) {
  constexpr int kChunk = 4096;
  uint16_t chunk[kChunk];
  auto mark = [&](uint16_t unit) {
    return unit >= 0x300 && ((unit >= 0xD800 && unit <= 0xDFFF) ||
                             (marks(unit) & mark_table::kNoStarter) != 0);
  };
  const int length = text->Length();
  for (int start = 0; start + width <= length; start += kChunk - (width - 1)) {
    const int count = std::min(kChunk, length - start);
    text->Write(isolate, chunk, start, count, v8::String::NO_NULL_TERMINATION);
    // A stretch starting at p: its last unit first, then back to p.
    for (int p = 0; p + width <= count;) {
      int i = p + width - 1;
      while (i >= p && mark(chunk[i])) --i;
      if (i < p) return true;
      p = i + 1;
    }
  }
  return false;
}

// Whether `text` has a run of combining marks (as normalize and the
// collator decompose it: the marks at the end of one code point's
// decomposition, those of code points that are all marks, and those at
// the start of the next) longer than kScriptCombiningRunLimit.  A text too
// short to hold such a run, or one of one-byte characters (each of which
// holds a starter and at most one mark after it), is not read; nor, past
// a look for the units in a row that such a run needs (see mark_stretch),
// is one without them.  The text is read a chunk at a time, a surrogate
// pair as one code point (a lone surrogate is a starter).
bool mark_run_too_long(v8::Isolate* isolate, v8::Local<v8::String> text) {
  const size_t limit = kScriptCombiningRunLimit;
  if (text->IsOneByte() || static_cast<size_t>(text->Length()) * kMostMarksPerUnit <= limit)
    return false;
  static const mark_table marks;
  // A run is made of the marks that end a code point with a starter, of
  // the units in a row without one, and of the marks that start the next:
  // at most kMostMarksPerUnit for each of these units.
  const int width = static_cast<int>(limit / kMostMarksPerUnit) - 2;
  if (!mark_stretch(isolate, text, marks, width)) return false;
  size_t run = 0;
  char16_t high = 0;  // a high surrogate waiting for its pair
  constexpr int kChunk = 4096;
  uint16_t chunk[kChunk];
  const int length = text->Length();
  for (int start = 0; start < length; start += kChunk) {
    const int count = std::min(kChunk, length - start);
    text->Write(isolate, chunk, start, count, v8::String::NO_NULL_TERMINATION);
    for (int i = 0; i < count; ++i) {
      const char16_t unit = chunk[i];
      // Below U+00A8 every character is a starter alone.
      if (unit < 0xA8 && high == 0) {
        run = 0;
        continue;
      }
      char32_t c = unit;
      if (high != 0) {
        if (unit >= 0xDC00 && unit <= 0xDFFF)
          c = 0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00);
        else
          run = 0;  // the lone high surrogate was a starter
        high = 0;
      }
      if (c >= 0xD800 && c <= 0xDBFF) {
        high = unit;
        continue;
      }
      const unsigned value = marks(c);
      if (value == 0) {
        run = 0;
        continue;
      }
      run += value & mark_table::kLeading;
      if (!(value & mark_table::kNoStarter)) {
        if (run > limit) return true;
        run = (value >> mark_table::kTrailingShift) & mark_table::kLeading;
      }
      if (run > limit) return true;
    }
  }
  return false;
}

// How much a replacement text copies from the string at each place
// replaced.  `overlapping`: its patterns that may copy up to the whole
// string at every place ($` and $', and a capture that may lie outside its
// match, one in a lookahead or lookbehind of the expression).  `within`:
// whether it copies parts of the match itself ($&, the other captures),
// which, the matches not overlapping, add at most the string's length for
// each such pattern over all places.  `pieces`: its patterns that copy a
// piece of the string ($&, $`, $', $n), whatever the captures.  "$$" is one
// dollar sign.
enum class capture_kind : unsigned char {
  kNone,         // a search text: "$1" and "$<name>" stay as written
  kWithin,       // the captures lie within the match
  kOverlapping,  // a capture may lie outside the match
};
struct replacement_copies {
  double overlapping = 0;
  bool within = false;
  double pieces = 0;
};

replacement_copies scan_replacement(v8::Isolate* isolate, v8::Local<v8::String> replacement,
                                    capture_kind captures) {
  replacement_copies copies;
  bool after_dollar = false;
  any_unit(isolate, replacement, [&](char16_t c) {
    if (!after_dollar) {
      after_dollar = c == u'$';
      return false;
    }
    after_dollar = false;  // a second $ is taken by the first
    if (c == u'&' || c == u'`' || c == u'\'' || (c >= u'0' && c <= u'9')) ++copies.pieces;
    if (c == u'&') {
      copies.within = true;
    } else if (c == u'`' || c == u'\'') {
      ++copies.overlapping;
    } else if (c == u'<' || (c >= u'0' && c <= u'9')) {
      if (captures == capture_kind::kOverlapping) ++copies.overlapping;
      else if (captures == capture_kind::kWithin) copies.within = true;
    }
    return false;
  });
  return copies;
}

// Reads a regular expression's source a unit at a time, keeping track of
// escapes and character classes (nested ones with the v flag, where a
// class may hold classes).
struct source_syntax {
  bool nested_classes;
  bool escaped = false;
  int class_depth = 0;
  // Whether `c` is read as the expression's syntax: not escaped, not in a
  // class, and not the backslash or bracket that begins one.
  bool syntax(char16_t c) {
    if (escaped) {
      escaped = false;
      return false;
    }
    if (c == u'\\') {
      escaped = true;
      return false;
    }
    if (class_depth > 0) {
      if (c == u']') --class_depth;
      else if (c == u'[' && nested_classes) ++class_depth;
      return false;
    }
    if (c == u'[') {
      class_depth = 1;
      return false;
    }
    return true;
  }
};

// Whether the source of a regular expression has a capturing group inside
// a lookahead or lookbehind ((?=, (?!, (?<=, (?<!): such a capture can
// hold text before or after its match, up to the whole string for every
// match.  Read from the source as written: escapes, character classes
// (nested ones with the v flag, where a class may hold classes) and groups
// ((?:, (?<name>, (?flags:).
bool lookaround_captures(v8::Isolate* isolate, v8::Local<v8::RegExp> rx) {
  source_syntax reader{(rx->GetFlags() & v8::RegExp::kUnicodeSets) != 0};
  // After "(", "(?" or "(?<": which group it opens is known at the next
  // unit.
  enum { kNoGroup, kOpen, kOpenQuestion, kOpenLess } opening = kNoGroup;
  std::vector<bool> groups;  // the open groups, true for a lookaround
  int lookarounds = 0;       // the open lookarounds
  auto open = [&](bool lookaround) {
    groups.push_back(lookaround);
    if (lookaround) ++lookarounds;
    opening = kNoGroup;
  };
  return any_unit(isolate, rx->GetSource(), [&](char16_t c) {
    switch (opening) {
      case kOpen:
        if (c == u'?') {
          opening = kOpenQuestion;
          return false;
        }
        if (lookarounds > 0) return true;  // a capture inside a lookaround
        open(false);
        break;  // the unit is read as any other
      case kOpenQuestion:
        if (c == u'<') {
          opening = kOpenLess;
          return false;
        }
        open(c == u'=' || c == u'!');
        return false;
      case kOpenLess:
        if (c != u'=' && c != u'!' && lookarounds > 0) return true;  // a named capture
        open(c == u'=' || c == u'!');
        return false;
      case kNoGroup: break;
    }
    if (!reader.syntax(c)) return false;
    if (c == u'(') {
      opening = kOpen;
    } else if (c == u')' && !groups.empty()) {
      if (groups.back()) --lookarounds;
      groups.pop_back();
    }
    return false;
  });
}

// Whether the source of a regular expression has a named capturing group
// ((?<name>, not a lookbehind), read as lookaround_captures reads it.
bool named_groups(v8::Isolate* isolate, v8::Local<v8::RegExp> rx) {
  source_syntax reader{(rx->GetFlags() & v8::RegExp::kUnicodeSets) != 0};
  int opened = 0;  // the units of "(?<" read so far
  return any_unit(isolate, rx->GetSource(), [&](char16_t c) {
    if (opened == 3) return c != u'=' && c != u'!';
    if (opened > 0) {
      opened = (opened == 1 && c == u'?') || (opened == 2 && c == u'<') ? opened + 1 : 0;
      if (opened > 0) return false;
    }
    if (reader.syntax(c) && c == u'(') opened = 1;
    return false;
  });
}

// The units V8 reads looking for the ">" that closes each "$<" of a
// replacement text, when the match has named groups: from each "$<" to the
// next ">" or the end (a text of "$<" without ">" is read some r^2 / 4
// times; 2^19 of them took 2.5 s of one native step).  Counted from every
// "$<" after a "$" that is not taken by another.
double named_scan(v8::Isolate* isolate, v8::Local<v8::String> replacement) {
  double scan = 0, pending = 0, pending_at = 0, at = 0;
  bool after_dollar = false;
  any_unit(isolate, replacement, [&](char16_t c) {
    if (c == u'>') {
      scan += pending * at - pending_at;
      pending = pending_at = 0;
    }
    if (after_dollar && c == u'<') {
      ++pending;
      pending_at += at;
    }
    after_dollar = !after_dollar && c == u'$';
    ++at;
    return false;
  });
  return scan + pending * at - pending_at;
}

// Calls `visit` with each place where replaceAll (`all`) or replace finds
// `searched` in `text`: from the start, each search going on after the
// last match, at least one unit on (Knuth-Morris-Pratt, in time linear in
// the text), until `visit` returns true.
template <typename Text, typename Visit>
void each_occurrence(const Text& text, const Text& searched, bool all, Visit visit) {
  if (searched.empty()) {
    for (size_t p = 0; p <= text.size(); ++p)
      if (visit(p) || !all) return;
    return;
  }
  if (searched.size() > text.size()) return;
  std::vector<size_t> border(searched.size(), 0);
  for (size_t i = 1, k = 0; i < searched.size(); ++i) {
    while (k > 0 && searched[i] != searched[k]) k = border[k - 1];
    if (searched[i] == searched[k]) ++k;
    border[i] = k;
  }
  for (size_t i = 0, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != searched[k]) k = border[k - 1];
    if (text[i] == searched[k]) ++k;
    if (k == searched.size()) {
      if (visit(i + 1 - searched.size()) || !all) return;
      k = 0;
    }
  }
}

// The number of places replaceAll replaces `searched` in `text`.
double count_occurrences(const std::u16string& text, const std::u16string& searched) {
  double count = 0;
  each_occurrence(text, searched, true, [&](size_t) {
    ++count;
    return false;
  });
  return count;
}

// The units of a string all of whose units are below 256, one byte each.
std::string one_byte_units(v8::Isolate* isolate, v8::Local<v8::String> text) {
  std::string units(static_cast<size_t>(text->Length()), '\0');
  text->WriteOneByte(isolate, reinterpret_cast<uint8_t*>(units.data()), 0, text->Length(),
                     v8::String::NO_NULL_TERMINATION);
  return units;
}

// The string `s` with `t` replaced by `pattern` at the first place found
// or (`all`) at every place, the pattern's $ patterns filled in: "$$" a
// dollar sign, "$&" the match, "$`" the string before it, "$'" the
// string after it (a search text has no captures, so "$1" or "$<name>"
// stays as written).  The result's length is counted first, so that it
// is made in one piece.
template <typename Text>
Text replaced(const Text& s, const Text& t, const Text& pattern, bool all) {
  using Unit = typename Text::value_type;
  // What the pattern adds at a place p: `literal` units of its own, and
  // the match, the string before it, the string after it so many times.
  size_t literal = 0, matches = 0, befores = 0, afters = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const Unit next = i + 1 < pattern.size() ? pattern[i + 1] : Unit{0};
    if (pattern[i] != '$' || (next != '$' && next != '&' && next != '`' && next != '\'')) {
      ++literal;
      continue;
    }
    ++i;
    if (next == '$') ++literal;
    else if (next == '&') ++matches;
    else if (next == '`') ++befores;
    else ++afters;
  }
  const size_t m = t.size();
  size_t length = 0;
  size_t kept = 0;  // the end of the last match
  each_occurrence(s, t, all, [&](size_t p) {
    length += p - kept + literal + matches * m + befores * p +
              afters * (s.size() - std::min(p + m, s.size()));
    kept = p + m;
    return false;
  });
  if (kept == 0 && length == 0) return s;  // nothing found, or nothing put at the start
  length += s.size() - std::min(kept, s.size());
  Text made;
  made.reserve(length);
  kept = 0;
  each_occurrence(s, t, all, [&](size_t p) {
    made.append(s, kept, p - kept);
    // The text between two patterns is copied as one run.
    for (size_t i = 0; i < pattern.size();) {
      const size_t dollar = pattern.find(Unit('$'), i);
      if (dollar == Text::npos) {
        made.append(pattern, i, Text::npos);
        break;
      }
      made.append(pattern, i, dollar - i);
      const Unit next = dollar + 1 < pattern.size() ? pattern[dollar + 1] : Unit{0};
      i = dollar + 2;
      if (next == '$') made += Unit('$');
      else if (next == '&') made.append(t);
      else if (next == '`') made.append(s, 0, p);
      else if (next == '\'') made.append(s, std::min(p + m, s.size()), Text::npos);
      else {
        made += Unit('$');  // a dollar sign of no pattern stays
        i = dollar + 1;
      }
    }
    kept = p + m;
    return false;
  });
  made.append(s, std::min(kept, s.size()), Text::npos);
  return made;
}

// The string work of replace (`all` false) and replaceAll given a search
// text, as V8 does it (see replaced), made here when the built-in, given
// the texts converted here, would take another way than V8, which chose
// the string's work before they were made; the result is within the
// bounds already checked.
v8::MaybeLocal<v8::String> replace_text(v8::Local<v8::Context> context,
                                        v8::Local<v8::Value> receiver,
                                        v8::Local<v8::Value> searched,
                                        v8::Local<v8::String> replacement, bool all) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::String> string_text;
  v8::Local<v8::String> searched_text;
  // Primitives, converted without script code.
  if (!receiver->ToString(context).ToLocal(&string_text) ||
      !searched->ToString(context).ToLocal(&searched_text))
    return {};
  if (searched_text->Length() > string_text->Length()) return string_text;
  if (string_text->ContainsOnlyOneByte() && searched_text->ContainsOnlyOneByte() &&
      replacement->ContainsOnlyOneByte()) {
    const std::string made =
        replaced(one_byte_units(isolate, string_text), one_byte_units(isolate, searched_text),
                 one_byte_units(isolate, replacement), all);
    return v8::String::NewFromOneByte(isolate, reinterpret_cast<const uint8_t*>(made.data()),
                                      v8::NewStringType::kNormal, static_cast<int>(made.size()));
  }
  const std::u16string made =
      replaced(text_units(isolate, string_text), text_units(isolate, searched_text),
               text_units(isolate, replacement), all);
  return v8::String::NewFromTwoByte(isolate, reinterpret_cast<const uint16_t*>(made.data()),
                                    v8::NewStringType::kNormal, static_cast<int>(made.size()));
}

// Whether the first `count` accessors of kRegExpAccessors that `rx` reads
// are still the originals of RegExp.prototype: reading them runs no
// script code and gives the flags it was made with.
bool original_accessors(v8::Local<v8::Context> context, v8::Local<v8::Value> rx, size_t count) {
  v8::Isolate* isolate = context->GetIsolate();
  if (context->GetNumberOfEmbedderDataFields() <= static_cast<uint32_t>(kOriginalsSlot))
    return false;
  v8::Local<v8::Value> slot = context->GetEmbedderData(kOriginalsSlot);
  if (!slot->IsArray()) return false;
  v8::Local<v8::Array> originals = slot.As<v8::Array>();
  for (uint32_t i = 0; i < count; ++i) {
    chain_property accessor;
    v8::Local<v8::Value> original;
    if (!find_on_chain(context, rx, accessor_names[i].Get(isolate)).To(&accessor) ||
        !originals->Get(context, i).ToLocal(&original))
      return false;
    const bool same =
        original->IsUndefined()
            ? accessor.kind == lookup::kAbsent
            : accessor.kind == lookup::kGetter && accessor.value->StrictEquals(original);
    if (!same) return false;
  }
  return true;
}

// Whether RegExpExec of `rx` calls the original RegExp.prototype.exec of a
// RegExp, found without script code: its match then holds as many captures
// as its expression has groups.  Another exec is script code, whose match
// (an object of any "length") V8 reads to its length in one native step.
bool original_exec(v8::Local<v8::Context> context, v8::Local<v8::Value> rx) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Value> original;
  chain_property exec;
  if (!rx->IsRegExp() || !original_after_accessors(context, kExecOriginal).ToLocal(&original) ||
      !find_on_chain(context, rx, name_string(isolate, "exec")).To(&exec))
    return false;
  return exec.kind == lookup::kData && exec.value->StrictEquals(original);
}

// Whether a regular expression may replace more than its first match: true
// unless it is a RegExp without the g flag whose "flags" and "global" are
// the original accessors.
bool may_replace_every_match(v8::Local<v8::Context> context, v8::Local<v8::Value> rx) {
  if (!rx->IsRegExp() || !original_accessors(context, rx, 2)) return true;
  return (rx.As<v8::RegExp>()->GetFlags() & v8::RegExp::kGlobal) != 0;
}

// How replaceAll and matchAll, given `searched` that is a regular
// expression (or says so by its Symbol.match), find its flags before they
// go on: without script code, and without the g (the built-in throws its
// TypeError before it converts anything: "flags" absent, null, undefined,
// a symbol or a text without g) or with it; or by script code that could
// change what the built-in does next (a getter other than the original
// accessors of a RegExp, a proxy's trap, an object converted to a string).
enum class flags_read : unsigned char { kThrows, kGlobal, kByScript };

v8::Maybe<flags_read> read_flags(v8::Local<v8::Context> context, v8::Local<v8::Value> searched) {
  if (searched->IsRegExp() && original_accessors(context, searched, 2)) {
    // Without the g it throws, whatever the other accessors do first.
    if (!may_replace_every_match(context, searched)) return v8::Just(flags_read::kThrows);
    return v8::Just(original_accessors(context, searched, kRegExpAccessorCount)
                        ? flags_read::kGlobal
                        : flags_read::kByScript);
  }
  chain_property flags;
  if (!find_on_chain(context, searched, common(context->GetIsolate(), kFlagsName)).To(&flags))
    return v8::Nothing<flags_read>();
  switch (flags.kind) {
    case lookup::kAbsent:
    case lookup::kThrows: return v8::Just(flags_read::kThrows);
    case lookup::kGetter:
    case lookup::kTrap: return v8::Just(flags_read::kByScript);
    case lookup::kData: break;
  }
  if (flags.value->IsObject()) return v8::Just(flags_read::kByScript);
  if (flags.value->IsNullOrUndefined() || flags.value->IsSymbol())
    return v8::Just(flags_read::kThrows);
  v8::Local<v8::String> text;
  if (!flags.value->ToString(context).ToLocal(&text)) return v8::Nothing<flags_read>();
  return v8::Just(any_unit(context->GetIsolate(), text, [](char16_t c) { return c == u'g'; })
                      ? flags_read::kGlobal
                      : flags_read::kThrows);
}

// How a string method with a protocol (replace and its kin) goes on when
// its first argument is `searched`: through searched[Symbol.x] (any
// receiver, untouched, is handed to that method), through its own work on
// the receiver as a string, or by a path that script code chooses while
// the built-in runs (a getter, or a proxy's trap).  `regexp_like`: the
// built-in will read searched.flags first (replaceAll and matchAll of a
// regular expression, or of an object whose Symbol.match says it is one).
enum class route_kind : unsigned char { kString, kProtocol, kUnknown };
struct route {
  route_kind kind = route_kind::kString;
  bool regexp_like = false;
  unknown why = unknown::kNone;
  const char* symbol = nullptr;
};

v8::Maybe<route> protocol_route(v8::Local<v8::Context> context, const bounded_builtin& b,
                                size_t index, v8::Local<v8::Value> searched) {
  v8::Isolate* isolate = context->GetIsolate();
  route r;
  if (searched->IsNullOrUndefined()) return v8::Just(r);
  auto decide = [&](const chain_property& found, const char* symbol) {
    if (found.kind == lookup::kGetter || found.kind == lookup::kTrap) {
      r.kind = route_kind::kUnknown;
      r.why = read_by_code(found.kind);
      r.symbol = symbol;
      return true;
    }
    if (found.kind == lookup::kThrows) {  // the built-in throws
      r.kind = route_kind::kProtocol;
      return true;
    }
    return false;
  };
  chain_property found;
  if ((b.flags & kAllMatches) && searched->IsObject()) {
    if (!find_on_chain(context, searched, v8::Symbol::GetMatch(isolate)).To(&found))
      return v8::Nothing<route>();
    if (decide(found, "match")) return v8::Just(r);
    r.regexp_like = found.kind == lookup::kData && !found.value->IsUndefined()
                        ? found.value->BooleanValue(isolate)
                        : searched->IsRegExp();
  }
  if (!find_on_chain(context, searched, protocol_keys[index].Get(isolate)).To(&found))
    return v8::Nothing<route>();
  if (decide(found, b.protocol)) return v8::Just(r);
  if (found.kind == lookup::kData && !found.value->IsNullOrUndefined())
    r.kind = route_kind::kProtocol;
  return v8::Just(r);
}

// The element at `index` of `list` as find_on_chain finds it.
v8::Maybe<chain_property> element_on_chain(v8::Local<v8::Context> context,
                                           v8::Local<v8::Value> list, uint32_t index) {
  v8::Local<v8::String> key;
  if (!v8::Integer::NewFromUnsigned(context->GetIsolate(), index)->ToString(context).ToLocal(&key))
    return v8::Nothing<chain_property>();
  return find_on_chain(context, list, key);
}

// Whether HasProperty of `value` (a list flat walks) runs a proxy's has
// trap: a proxy on the way (the value, its prototypes, a proxy's target)
// whose handler has one.  That script code would run inside flat's native
// walk, between the measure and the lists it reaches later.
v8::Maybe<bool> has_trap_on_way(v8::Local<v8::Context> context, v8::Local<v8::Value> value) {
  v8::Local<v8::String> has = name_string(context->GetIsolate(), "has");
  for (int depth = 0; value->IsObject() && depth < 1024; ++depth) {
    if (!value->IsProxy()) {
      value = value.As<v8::Object>()->GetPrototype();
      continue;
    }
    v8::Local<v8::Proxy> proxy = value.As<v8::Proxy>();
    if (proxy->IsRevoked()) return v8::Just(false);  // flat throws
    chain_property trap;
    if (!find_on_chain(context, proxy->GetHandler(), has).To(&trap)) return v8::Nothing<bool>();
    if (!(trap.kind == lookup::kAbsent ||
          (trap.kind == lookup::kData && trap.value->IsNullOrUndefined())))
      return v8::Just(true);
    value = proxy->GetTarget();
  }
  return v8::Just(value->IsObject());  // too long a way: taken as a trap
}

// Whether flat's ArraySpeciesCreate of `receiver` runs no script code: it
// is no list, or its "constructor" (read without script code) is
// undefined, no object, or an object (the context's Array, whose species is
// its original getter, or another whose species is null or undefined) that
// makes a plain array.  A species constructor, a getter, a proxy's trap
// could lengthen, inside flat, a list measured before.
v8::Maybe<bool> flat_species_free(v8::Local<v8::Context> context, v8::Local<v8::Value> receiver) {
  if (!is_array(receiver)) return v8::Just(true);
  v8::Isolate* isolate = context->GetIsolate();
  chain_property constructor;
  if (!find_on_chain(context, receiver, name_string(isolate, "constructor")).To(&constructor))
    return v8::Nothing<bool>();
  if (constructor.kind == lookup::kAbsent || constructor.kind == lookup::kThrows)
    return v8::Just(true);
  if (constructor.kind != lookup::kData) return v8::Just(false);
  v8::Local<v8::Value> c = constructor.value;
  if (!c->IsObject()) return v8::Just(true);
  if (c->IsProxy()) return v8::Just(false);
  v8::Local<v8::Value> array;
  v8::Local<v8::Value> getter;
  v8::Local<v8::Value> species;
  if (!original_after_accessors(context, kArrayOriginal).ToLocal(&array) ||
      !original_after_accessors(context, kSpeciesGetter).ToLocal(&getter) ||
      !original_after_accessors(context, kSpeciesSymbol).ToLocal(&species) || !species->IsSymbol())
    return v8::Just(false);
  chain_property found;
  if (!find_on_chain(context, c, species.As<v8::Name>()).To(&found)) return v8::Nothing<bool>();
  if (found.kind == lookup::kAbsent) return v8::Just(true);
  if (found.kind == lookup::kData) return v8::Just(found.value->IsNullOrUndefined());
  return v8::Just(found.kind == lookup::kGetter && found.value->StrictEquals(getter) &&
                  c->StrictEquals(array));
}

// Lists nested deeper than this are not walked by the measure of flat:
// V8's own flattening recurses once a level and overflows its stack (a
// RangeError) long before, having visited fewer elements than counted.
constexpr size_t kFlatMeasureNesting = 1 << 16;

// The number of elements flat visits in `list` (of `length` elements,
// already measured) and in the lists nested in it down to `depth` levels:
// the elements of every nested array (IsArray) that flat descends into.
// Stops counting past `limit`.  An element read by a getter or a proxy's
// trap, or a nested length so read, is unknown: flat would run that code
// and could be shown another list than the one measured; one of the
// lists of the last level, which flat copies, makes the call one of steps
// of script (result.steps).
v8::Maybe<measure_result> flattened_count(v8::Local<v8::Context> context,
                                          v8::Local<v8::Object> list, double length,
                                          double depth, double limit) {
  measure_result result;
  result.value = length;
  struct level {
    v8::Local<v8::Object> list;
    uint32_t length;
    uint32_t next;
    double depth;  // the levels still flattened below this list's elements
  };
  std::vector<level> stack;
  if (depth >= 1) {
    if (!has_trap_on_way(context, list).To(&result.steps)) return v8::Nothing<measure_result>();
    if (result.steps) return v8::Just(result);
    stack.push_back({list, static_cast<uint32_t>(length), 0, depth - 1});
  }
  while (!stack.empty() && result.value <= limit) {
    level& top = stack.back();
    if (top.next == top.length) {
      stack.pop_back();
      continue;
    }
    const uint32_t index = top.next++;
    v8::Local<v8::Object> holder = top.list;
    const double below = top.depth;
    chain_property element;
    if (!element_on_chain(context, holder, index).To(&element))
      return v8::Nothing<measure_result>();
    if (element.kind == lookup::kGetter || element.kind == lookup::kTrap) {
      result.why = read_by_code(element.kind);
      result.subject = "an element of a list flattened";
      return v8::Just(result);
    }
    if (element.kind != lookup::kData || !is_array(element.value)) continue;
    measure_result nested;
    if (!list_length(context, element.value).To(&nested)) return v8::Nothing<measure_result>();
    if (nested.why != unknown::kNone) {
      nested.subject = "the length of a list flattened";
      return v8::Just(nested);
    }
    result.value += nested.value;
    if (nested.value > 0) {  // flat walks it
      if (!has_trap_on_way(context, element.value).To(&result.steps))
        return v8::Nothing<measure_result>();
      if (result.steps) return v8::Just(result);
    }
    if (below >= 1 && nested.value > 0 && result.value <= limit &&
        stack.size() < kFlatMeasureNesting)
      stack.push_back({element.value.As<v8::Object>(), static_cast<uint32_t>(nested.value), 0,
                       below - 1});
    if (below < 1 && result.value <= limit) {
      // The last level: flat copies these elements, and one that a getter
      // or a trap gives runs script code inside flat, which could lengthen
      // a list measured before; such a call is made as steps of script.
      const uint32_t count = static_cast<uint32_t>(nested.value);
      for (uint32_t i = 0; i < count; ++i) {
        chain_property leaf;
        if (!element_on_chain(context, element.value, i).To(&leaf))
          return v8::Nothing<measure_result>();
        if (leaf.kind == lookup::kGetter || leaf.kind == lookup::kTrap) {
          result.steps = true;
          return v8::Just(result);
        }
      }
    }
  }
  return v8::Just(result);
}

void refuse_builtin(v8::Isolate* isolate, const bounded_builtin& b, const std::string& what);
void refuse_locale_tag(v8::Isolate* isolate, const bounded_builtin& b);

// The tag of an Intl.Locale, which Intl reads from the object itself
// rather than converting it to a string: given by the original
// Intl.Locale.prototype.toString, which runs no script code and throws its
// TypeError (caught here) for any other object.  `*tag` stays empty for a
// value that is no Intl.Locale; false when V8 stops the call (a
// termination).
bool locale_tag(v8::Local<v8::Context> context, v8::Local<v8::Value> value,
                v8::Local<v8::String>* tag) {
  v8::Isolate* isolate = context->GetIsolate();
  // Values of other kinds, known without the call (whose TypeError, made
  // with its stack, costs more than the rest of a list's measure).
  if (!value->IsObject() || value->IsArray() || value->IsProxy() || value->IsFunction() ||
      value->IsStringObject() || value->IsArgumentsObject() ||
      context->GetNumberOfEmbedderDataFields() <= static_cast<uint32_t>(kOriginalsSlot))
    return true;
  v8::Local<v8::Value> slot = context->GetEmbedderData(kOriginalsSlot);
  v8::Local<v8::Value> to_string;
  if (!slot->IsArray()) return true;
  if (!slot.As<v8::Array>()->Get(context, kLocaleTagSlot).ToLocal(&to_string)) return false;
  if (!to_string->IsFunction()) return true;  // Intl not read yet: no Intl.Locale exists
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::Value> made;
  if (to_string.As<v8::Function>()->Call(context, value, 0, nullptr).ToLocal(&made)) {
    if (made->IsString()) *tag = made.As<v8::String>();
    return true;
  }
  if (try_catch.HasTerminated() || isolate->IsExecutionTerminating()) {
    try_catch.ReThrow();
    return false;
  }
  return true;
}

// Whether a locale tag has more subtags (parts between hyphens) than
// kScriptLocaleSubtagLimit; a tag too short to have them is not read.
bool too_many_subtags(v8::Isolate* isolate, v8::Local<v8::String> tag) {
  if (static_cast<size_t>(tag->Length()) < kScriptLocaleSubtagLimit) return false;
  size_t subtags = 1;
  return any_unit(isolate, tag, [&](char16_t c) {
    return c == u'-' && ++subtags > kScriptLocaleSubtagLimit;
  });
}

// What Intl reads of a locale list: its elements (one for a text or an
// Intl.Locale) and the characters of its tags together; whether a tag has
// too many subtags (looked for while the characters are within
// kScriptBuiltinLimit, past which the list is refused for them); whether
// an element is an object other than an Intl.Locale, which Intl converts
// to its tag by script code only when it reads it.
struct locale_measure {
  measure_result elements;
  double characters = 0;
  bool long_tag = false;
  bool converted = false;
};

// Measures `locales` as Intl reads it: nothing for undefined, one tag for a
// text or an Intl.Locale, else the elements of the object it makes up to
// its "length" (a list whose length or element a getter or trap gives is
// unknown).
v8::Maybe<locale_measure> locale_list(v8::Local<v8::Context> context,
                                      v8::Local<v8::Value> locales) {
  v8::Isolate* isolate = context->GetIsolate();
  locale_measure m;
  auto add_tag = [&](v8::Local<v8::String> tag) {
    m.characters += tag->Length();
    if (!m.long_tag && m.characters <= static_cast<double>(kScriptBuiltinLimit))
      m.long_tag = too_many_subtags(isolate, tag);
  };
  if (locales->IsUndefined()) return v8::Just(m);
  if (locales->IsString()) {
    m.elements.value = 1;
    add_tag(locales.As<v8::String>());
    return v8::Just(m);
  }
  if (!locales->IsObject()) return v8::Just(m);  // null throws; others are empty
  v8::Local<v8::String> own;
  if (!locale_tag(context, locales, &own)) return v8::Nothing<locale_measure>();
  if (!own.IsEmpty()) {
    m.elements.value = 1;
    add_tag(own);
    return v8::Just(m);
  }
  if (!list_length(context, locales).To(&m.elements)) return v8::Nothing<locale_measure>();
  m.elements.subject = "the length of a locale list";
  if (m.elements.why != unknown::kNone ||
      m.elements.value > static_cast<double>(kScriptLocaleListLimit))
    return v8::Just(m);
  if (text_length(locales) >= 0) {  // a String object: its characters, each a tag
    m.characters = m.elements.value;
    return v8::Just(m);
  }
  const uint32_t count = static_cast<uint32_t>(m.elements.value);
  for (uint32_t i = 0; i < count; ++i) {
    chain_property element;
    if (!element_on_chain(context, locales, i).To(&element))
      return v8::Nothing<locale_measure>();
    if (element.kind == lookup::kGetter || element.kind == lookup::kTrap) {
      m.elements.why = read_by_code(element.kind);
      m.elements.subject = "an element of a locale list";
      return v8::Just(m);
    }
    if (element.kind != lookup::kData) continue;
    if (element.value->IsString()) {
      add_tag(element.value.As<v8::String>());
    } else if (element.value->IsObject()) {
      v8::Local<v8::String> tag;
      if (!locale_tag(context, element.value, &tag)) return v8::Nothing<locale_measure>();
      if (tag.IsEmpty()) m.converted = true;
      else add_tag(tag);
    }
    // Past the bound the list is refused: the rest is not read (an
    // Intl.Locale's tag is made anew at each reading).
    if (m.characters > static_cast<double>(kScriptBuiltinLimit)) break;
  }
  return v8::Just(m);
}

// A locale list whose object elements Intl converts by script code, as it
// reads them, is handed to Intl behind a guard: a proxy whose "get" reads
// the list (as Intl would, getters and all) and measures each tag it
// gives, and hands on such an element as an object whose conversion
// converts the element and measures what it made; "has" asks the list.
// The script code runs when Intl's own reading would run it, and may
// change the list's later elements meanwhile: these are measured as read.
// The guard's state: [the built-in's index, the list, the characters of
// the tags read so far].
enum guard_state : uint32_t { kGuardIndex, kGuardList, kGuardCharacters, kGuardStateSize };

// Measures a tag the guard gives Intl; false after the refusal.
bool guarded_tag(v8::Local<v8::Context> context, v8::Local<v8::Array> state,
                 v8::Local<v8::String> tag) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Value> index;
  v8::Local<v8::Value> read;
  if (!state->Get(context, kGuardIndex).ToLocal(&index) || !index->IsUint32() ||
      index.As<v8::Uint32>()->Value() >= kBoundedCount ||
      !state->Get(context, kGuardCharacters).ToLocal(&read) || !read->IsNumber())
    return false;
  const bounded_builtin& b = kBoundedBuiltins[index.As<v8::Uint32>()->Value()];
  const double characters = read.As<v8::Number>()->Value() + tag->Length();
  if (characters > static_cast<double>(kScriptBuiltinLimit)) {
    refuse_builtin(isolate, b,
                   "longer than the limit of " + std::to_string(kScriptBuiltinLimit) +
                       " characters of locales");
    return false;
  }
  if (too_many_subtags(isolate, tag)) {
    refuse_locale_tag(isolate, b);
    return false;
  }
  return state->Set(context, kGuardCharacters, v8::Number::New(isolate, characters))
      .FromMaybe(false);
}

// What the function of a converting object (see converting_object) was
// made with, info.Data() = [state, value]: the state, and the value
// converted by ToString as V8 converts it (script code of the value's own
// runs here); false when either fails.
bool converted_text(const v8::FunctionCallbackInfo<v8::Value>& info, v8::Local<v8::Array>* state,
                    v8::Local<v8::String>* text) {
  v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  if (!info.Data()->IsArray()) return false;
  v8::Local<v8::Array> data = info.Data().As<v8::Array>();
  v8::Local<v8::Value> made;
  v8::Local<v8::Value> value;
  if (!data->Get(context, 0).ToLocal(&made) || !made->IsArray() ||
      !data->Get(context, 1).ToLocal(&value) || !value->ToString(context).ToLocal(text))
    return false;
  *state = made.As<v8::Array>();
  return true;
}

// The conversion of an element the guard hands on: info.Data() is [the
// guard's state, the element].
void guard_convert(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  v8::Local<v8::Array> state;
  v8::Local<v8::String> tag;
  if (!converted_text(info, &state, &tag) || !guarded_tag(context, state, tag)) return;
  info.GetReturnValue().Set(tag);
}

// An object with no prototype whose Symbol.toPrimitive is `callback`
// (a native function of the guards) holding [state, value]: handed to
// Intl in place of a value that script code converts, so that the
// conversion runs where V8 runs it and its text is measured there.
v8::MaybeLocal<v8::Object> converting_object(v8::Local<v8::Context> context,
                                             v8::FunctionCallback callback,
                                             v8::Local<v8::Value> state,
                                             v8::Local<v8::Value> value) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Value> parts[2] = {state, value};
  v8::Local<v8::Function> convert;
  if (!v8::Function::New(context, callback, v8::Array::New(isolate, parts, 2), 1,
                         v8::ConstructorBehavior::kThrow)
           .ToLocal(&convert))
    return {};
  v8::Local<v8::Name> key = v8::Symbol::GetToPrimitive(isolate);
  v8::Local<v8::Value> method = convert;
  return v8::Object::New(isolate, v8::Null(isolate), &key, &method, 1);
}

// The guard's "get" trap: (target, key, receiver), the list in its state.
void guard_get(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  if (!info.Data()->IsArray() || info.Length() < 2) return;
  v8::Local<v8::Array> state = info.Data().As<v8::Array>();
  v8::Local<v8::Value> list;
  v8::Local<v8::Value> value;
  if (!state->Get(context, kGuardList).ToLocal(&list) || !list->IsObject() ||
      !list.As<v8::Object>()->Get(context, info[1]).ToLocal(&value))
    return;
  v8::Local<v8::Uint32> position;
  const bool element =
      info[1]->IsString() && info[1].As<v8::String>()->ToArrayIndex(context).ToLocal(&position);
  if (!element || (!value->IsString() && !value->IsObject())) {
    info.GetReturnValue().Set(value);
    return;
  }
  if (value->IsString()) {
    if (guarded_tag(context, state, value.As<v8::String>())) info.GetReturnValue().Set(value);
    return;
  }
  v8::Local<v8::String> tag;
  if (!locale_tag(context, value, &tag)) return;
  if (!tag.IsEmpty()) {
    if (guarded_tag(context, state, tag)) info.GetReturnValue().Set(value);
    return;
  }
  v8::Local<v8::Object> made;
  if (converting_object(context, guard_convert, state, value).ToLocal(&made))
    info.GetReturnValue().Set(made);
}

// The guard's "has" trap: (target, key), the list in its state.
void guard_has(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  if (!info.Data()->IsArray() || info.Length() < 2 || !info[1]->IsName()) return;
  v8::Local<v8::Value> list;
  bool has = false;
  if (!info.Data().As<v8::Array>()->Get(context, kGuardList).ToLocal(&list) ||
      !list->IsObject() || !list.As<v8::Object>()->Has(context, info[1]).To(&has))
    return;
  info.GetReturnValue().Set(has);
}

// A proxy of an empty target whose traps are native functions holding
// `state`: a "get" trap, and a "has" trap when `has` is given.  Neither the
// handler nor the target has a prototype: no trap of the grammar's is found
// on one, and the target holds nothing a trap's answer must agree with.
v8::MaybeLocal<v8::Proxy> native_proxy(v8::Local<v8::Context> context, v8::Local<v8::Array> state,
                                       v8::FunctionCallback get, v8::FunctionCallback has) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Name> names[2] = {common(isolate, kGetName)};
  v8::Local<v8::Value> traps[2];
  const int count = has == nullptr ? 1 : 2;
  for (int i = 0; i < count; ++i) {
    v8::Local<v8::Function> trap;
    if (!v8::Function::New(context, i == 0 ? get : has, state, i == 0 ? 3 : 2,
                           v8::ConstructorBehavior::kThrow)
             .ToLocal(&trap))
      return {};
    traps[i] = trap;
  }
  if (count == 2) names[1] = name_string(isolate, "has");
  v8::Local<v8::Object> handler =
      v8::Object::New(isolate, v8::Null(isolate), names, traps, static_cast<size_t>(count));
  v8::Local<v8::Object> target = v8::Object::New(isolate, v8::Null(isolate), nullptr, nullptr, 0);
  return v8::Proxy::New(context, target, handler);
}

// The guard of `list` for the bounded built-in `index`.
v8::MaybeLocal<v8::Value> guard_locales(v8::Local<v8::Context> context, size_t index,
                                        v8::Local<v8::Value> list) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Value> parts[kGuardStateSize] = {
      v8::Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(index)), list,
      v8::Number::New(isolate, 0)};
  v8::Local<v8::Array> state = v8::Array::New(isolate, parts, kGuardStateSize);
  v8::Local<v8::Proxy> guard;
  if (!native_proxy(context, state, guard_get, guard_has).ToLocal(&guard)) return {};
  return guard;
}


constexpr bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// The bits of the named options (a name not in kOptionNames fails to
// compile).
template <size_t kCount>
constexpr uint64_t option_bits(const char* const (&names)[kCount]) {
  uint64_t bits = 0;
  for (size_t n = 0; n < kCount; ++n) {
    size_t i = 0;
    while (i < kOptionNameCount && !same_text(kOptionNames[i], names[n])) ++i;
    bits |= i < kOptionNameCount ? uint64_t{1} << i : throw "no such option";
  }
  return bits;
}

// The options of a NumberFormat (Number's and BigInt's toLocaleString make
// one), read as texts and as numbers.
constexpr const char* kNumberTexts[] = {
    "localeMatcher", "numberingSystem", "style", "currency", "currencyDisplay", "currencySign",
    "unit", "unitDisplay", "notation", "roundingPriority", "trailingZeroDisplay",
    "compactDisplay", "useGrouping", "signDisplay", "roundingMode"};
constexpr const char* kDigitOptions[] = {
    "minimumIntegerDigits", "minimumFractionDigits", "maximumFractionDigits",
    "minimumSignificantDigits", "maximumSignificantDigits"};
constexpr const char* kRoundingIncrement[] = {"roundingIncrement"};
constexpr const char* kPluralTexts[] = {"localeMatcher", "type", "roundingPriority"};
constexpr const char* kRelativeTexts[] = {"localeMatcher", "numberingSystem", "style", "numeric"};
constexpr const char* kDisplayTexts[] = {"localeMatcher", "style", "type", "fallback",
                                         "languageDisplay"};
// A DateTimeFormat's (Date's toLocaleString, toLocaleDateString and
// toLocaleTimeString make one).
constexpr const char* kDateTexts[] = {
    "localeMatcher", "weekday", "era", "year", "month", "day", "dayPeriod", "hour", "minute",
    "second", "dateStyle", "timeStyle", "calendar", "numberingSystem", "hourCycle", "timeZone",
    "timeZoneName", "formatMatcher"};
constexpr const char* kDateOthers[] = {"fractionalSecondDigits", "hour12"};
constexpr const char* kLocaleTexts[] = {"language", "script", "region", "calendar",
                                        "collation", "hourCycle", "caseFirst",
                                        "numberingSystem"};
constexpr const char* kLocaleOthers[] = {"numeric"};
// A Collator's (localeCompare makes one).
constexpr const char* kCollatorTexts[] = {"usage", "localeMatcher", "collation", "caseFirst",
                                          "sensitivity"};
constexpr const char* kCollatorOthers[] = {"numeric", "ignorePunctuation"};
constexpr const char* kMatcherText[] = {"localeMatcher"};

// What a built-in with kOptions reads of its options argument (the
// argument at `at`): the options it converts to texts, and all it reads.
struct option_reader {
  const char* holder;
  const char* name;
  uint32_t at;
  uint64_t texts;
  uint64_t read;
};
constexpr uint64_t kNumberRead =
    option_bits(kNumberTexts) | option_bits(kDigitOptions) | option_bits(kRoundingIncrement);
constexpr uint64_t kDateRead = option_bits(kDateTexts) | option_bits(kDateOthers);
const option_reader kOptionReaders[] = {
    {"Intl", "NumberFormat", 1, option_bits(kNumberTexts), kNumberRead},
    {"Number", "toLocaleString", 1, option_bits(kNumberTexts), kNumberRead},
    {"BigInt", "toLocaleString", 1, option_bits(kNumberTexts), kNumberRead},
    {"Intl", "PluralRules", 1, option_bits(kPluralTexts),
     option_bits(kPluralTexts) | option_bits(kDigitOptions)},
    {"Intl", "RelativeTimeFormat", 1, option_bits(kRelativeTexts), option_bits(kRelativeTexts)},
    {"Intl", "DisplayNames", 1, option_bits(kDisplayTexts), option_bits(kDisplayTexts)},
    {"Intl", "DateTimeFormat", 1, option_bits(kDateTexts), kDateRead},
    {"Date", "toLocaleString", 1, option_bits(kDateTexts), kDateRead},
    {"Date", "toLocaleDateString", 1, option_bits(kDateTexts), kDateRead},
    {"Date", "toLocaleTimeString", 1, option_bits(kDateTexts), kDateRead},
    {"Intl", "Locale", 1, option_bits(kLocaleTexts),
     option_bits(kLocaleTexts) | option_bits(kLocaleOthers)},
    {"String", "localeCompare", 2, option_bits(kCollatorTexts),
     option_bits(kCollatorTexts) | option_bits(kCollatorOthers)},
    // supportedLocalesOf (of every constructor).
    {nullptr, "supportedLocalesOf", 1, option_bits(kMatcherText), option_bits(kMatcherText)},
};

// The reader of the bounded built-in `index`, or null (looked up once).
const option_reader* option_reader_of(size_t index) {
  static const std::array<const option_reader*, kBoundedCount> readers = [] {
    std::array<const option_reader*, kBoundedCount> found{};
    for (size_t i = 0; i < kBoundedCount; ++i) {
      const bounded_builtin& b = kBoundedBuiltins[i];
      if (!(b.flags & kOptions)) continue;
      for (const option_reader& r : kOptionReaders)
        if (std::strcmp(r.name, b.name) == 0 &&
            (r.holder == nullptr || std::strcmp(r.holder, b.holder) == 0)) {
          found[i] = &r;
          break;
        }
    }
    return found;
  }();
  return index < kBoundedCount ? readers[index] : nullptr;
}

std::string unmeasured_text(unknown why, const std::string& subject);

// The refusal of an option's text longer than kScriptOptionTextLimit.
void refuse_option_text(v8::Isolate* isolate, const bounded_builtin& b) {
  refuse_builtin(isolate, b,
                 "an option's text longer than the limit of " +
                     std::to_string(kScriptOptionTextLimit) +
                     " characters (kScriptOptionTextLimit)");
}

// An options argument that script code reads for Intl (a getter, a
// proxy's trap, an object converted to a string), or that script code run
// before Intl reads it (a locale list's conversion) could change, is
// handed to Intl as a stand-in: a proxy whose "get" reads the options as
// Intl would (getters and traps run once, in Intl's order, with Intl's
// receiver) and measures each text it gives for an option read as one,
// handing on an object there as an object whose conversion converts it
// and measures what it made.  Its state: [the built-in's index, the
// options, the stand-in].
enum options_state : uint32_t { kOptionsIndex, kOptionsGiven, kOptionsStandIn, kOptionsStateSize };

// The built-in of a stand-in's state, or null.
const bounded_builtin* options_builtin(v8::Local<v8::Context> context,
                                       v8::Local<v8::Array> state) {
  v8::Local<v8::Value> index;
  if (!state->Get(context, kOptionsIndex).ToLocal(&index) || !index->IsUint32() ||
      index.As<v8::Uint32>()->Value() >= kBoundedCount)
    return nullptr;
  return &kBoundedBuiltins[index.As<v8::Uint32>()->Value()];
}

// The conversion of an option's object that the stand-in hands on:
// info.Data() is [the stand-in's state, the object].
void option_convert(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Array> state;
  v8::Local<v8::String> text;
  if (!converted_text(info, &state, &text)) return;
  const bounded_builtin* b = options_builtin(context, state);
  if (b == nullptr) return;
  if (static_cast<size_t>(text->Length()) > kScriptOptionTextLimit)
    return refuse_option_text(isolate, *b);
  info.GetReturnValue().Set(text);
}

// The stand-in's "get" trap: (target, key, receiver).
void options_get(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  if (!info.Data()->IsArray() || info.Length() < 3) return;
  v8::Local<v8::Array> state = info.Data().As<v8::Array>();
  const bounded_builtin* b = options_builtin(context, state);
  v8::Local<v8::Value> given;
  v8::Local<v8::Value> stand_in;
  if (b == nullptr || !state->Get(context, kOptionsGiven).ToLocal(&given) || !given->IsObject() ||
      !state->Get(context, kOptionsStandIn).ToLocal(&stand_in))
    return;
  v8::Local<v8::Value> value;
  if (info[2]->StrictEquals(stand_in)) {
    // Read from the stand-in itself: as from the options.
    if (!given.As<v8::Object>()->Get(context, info[1]).ToLocal(&value)) return;
  } else {
    // Read from an object made with the stand-in as its prototype
    // (DateTimeFormat's): with that receiver, by the original Reflect.get.
    v8::Local<v8::Value> get;
    if (!original_after_accessors(context, kReflectGetOriginal).ToLocal(&get) ||
        !get->IsFunction())
      return;
    v8::Local<v8::Value> args[3] = {given, info[1], info[2]};
    if (!get.As<v8::Function>()->Call(context, v8::Undefined(isolate), 3, args).ToLocal(&value))
      return;
  }
  const option_reader* reader = option_reader_of(static_cast<size_t>(b - kBoundedBuiltins));
  bool text = false;
  if (reader != nullptr && info[1]->IsString() && (value->IsString() || value->IsObject())) {
    for (size_t i = 0; i < kOptionNameCount && !text; ++i)
      text = (reader->texts >> i & 1) && option_names[i].Get(isolate)->StrictEquals(info[1]);
  }
  if (!text) {
    info.GetReturnValue().Set(value);
    return;
  }
  if (value->IsString()) {
    if (static_cast<size_t>(value.As<v8::String>()->Length()) > kScriptOptionTextLimit)
      return refuse_option_text(isolate, *b);
    info.GetReturnValue().Set(value);
    return;
  }
  v8::Local<v8::Object> made;
  if (converting_object(context, option_convert, state, value).ToLocal(&made))
    info.GetReturnValue().Set(made);
}

// The stand-in of `options` for the bounded built-in `index`.
v8::MaybeLocal<v8::Value> options_stand_in(v8::Local<v8::Context> context, size_t index,
                                           v8::Local<v8::Value> options) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Value> parts[kOptionsStateSize] = {
      v8::Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(index)), options,
      v8::Undefined(isolate)};
  v8::Local<v8::Array> state = v8::Array::New(isolate, parts, kOptionsStateSize);
  v8::Local<v8::Proxy> stand_in;
  if (!native_proxy(context, state, options_get, nullptr).ToLocal(&stand_in) ||
      !state->Set(context, kOptionsStandIn, stand_in).FromMaybe(false))
    return {};
  return stand_in;
}

// Whether the options argument `options` of the bounded built-in `index`
// fits kScriptOptionTextLimit as Intl reads it; false after the refusal.
// Options that script code reads or converts among Intl's reads, or that
// script code run before (`stand_in`: a locale list read behind its
// guard) could change, are given to Intl as a stand-in (see above) in
// `*given`.  Undefined and null are read by none (null makes Intl throw).
[[gnu::noinline]] bool options_fit(v8::Local<v8::Context> context, size_t index,
                                   v8::Local<v8::Value> options, bool stand_in,
                                   v8::Local<v8::Value>* given) {
  v8::Isolate* isolate = context->GetIsolate();
  const bounded_builtin& b = kBoundedBuiltins[index];
  const option_reader* reader = option_reader_of(index);
  if (reader == nullptr || options->IsNullOrUndefined()) return true;
  bool long_text = false;
  chain_property unmeasured;
  if (!stand_in) {
    for (size_t i = 0; i < kOptionNameCount; ++i) {
      if (!(reader->read >> i & 1)) continue;
      chain_property found;
      if (!find_on_chain(context, options, option_names[i].Get(isolate)).To(&found)) return false;
      if (found.kind == lookup::kGetter || found.kind == lookup::kTrap ||
          (found.kind == lookup::kData && found.value->IsObject())) {
        stand_in = true;
        unmeasured = found;
        break;
      }
      if (found.kind == lookup::kData && (reader->texts >> i & 1) && found.value->IsString() &&
          static_cast<size_t>(found.value.As<v8::String>()->Length()) > kScriptOptionTextLimit)
        long_text = true;
    }
  }
  if (stand_in) {
    if (options->IsObject()) return options_stand_in(context, index, options).ToLocal(given);
    // Options that are a primitive (read on its wrapper's prototype) that
    // script code gives or could change: no stand-in is a primitive.
    refuse_builtin(isolate, b,
                   unmeasured.kind == lookup::kGetter || unmeasured.kind == lookup::kTrap
                       ? unmeasured_text(read_by_code(unmeasured.kind), "an option")
                       : std::string("options that are no object, beside script code run among "
                                     "Intl's reads, are refused"));
    return false;
  }
  if (!long_text) return true;
  refuse_option_text(isolate, b);
  return false;
}

// Whether a locale method's receiver is one it works on (a number for
// Number.prototype.toLocaleString, ...): another makes the original throw
// its TypeError before it reads the locales.
bool locale_receiver(const bounded_builtin& b, v8::Local<v8::Value> receiver) {
  if (!b.on_prototype) return true;
  if (std::strcmp(b.holder, "Number") == 0)
    return receiver->IsNumber() || receiver->IsNumberObject();
  if (std::strcmp(b.holder, "BigInt") == 0)
    return receiver->IsBigInt() || receiver->IsBigIntObject();
  if (std::strcmp(b.holder, "Date") == 0) return receiver->IsDate();
  return true;
}

// Throws the script's RangeError "<name>: <what> in a grammar's script".
void refuse_named(v8::Isolate* isolate, const std::string& name, const std::string& what) {
  const std::string text = name + ": " + what + " in a grammar's script";
  v8::Local<v8::String> message;
  if (!v8::String::NewFromUtf8(isolate, text.c_str()).ToLocal(&message)) return;
  isolate->ThrowException(v8::Exception::RangeError(message));
}

// Throws the script's RangeError for a built-in given too much.
void refuse_builtin(v8::Isolate* isolate, const bounded_builtin& b, const std::string& what) {
  refuse_named(isolate, builtin_name(b), what);
}

// The refusal of a locale tag of more than kScriptLocaleSubtagLimit
// subtags.
void refuse_locale_tag(v8::Isolate* isolate, const bounded_builtin& b) {
  refuse_builtin(isolate, b,
                 "a locale tag longer than the limit of " +
                     std::to_string(kScriptLocaleSubtagLimit) +
                     " subtags (kScriptLocaleSubtagLimit)");
}

// The refusal of a string's length times another text's length past
// `bound`.
void refuse_product(v8::Isolate* isolate, const bounded_builtin& b, const char* what,
                    size_t bound) {
  refuse_builtin(isolate, b,
                 std::string("the string's length times the ") + what +
                     "'s is over the limit of " + std::to_string(bound));
}

// The refusal of a value that cannot be measured before the call.
std::string unmeasured_text(unknown why, const std::string& subject) {
  switch (why) {
    case unknown::kGetter: return subject + " read by a getter is refused";
    case unknown::kTrap: return subject + " read through a proxy's get trap is refused";
    case unknown::kConversion:
      return subject + " that is an object (converted by script code) is refused";
    case unknown::kNone: break;
  }
  return subject;
}

// The refusal of a string method given `what` (a receiver, a replacement)
// that is not a string beside a first argument whose Symbol method script
// code gives: that code would choose the built-in's way after the bound.
void refuse_route(v8::Isolate* isolate, const bounded_builtin& b, const char* what,
                  const route& r) {
  refuse_builtin(isolate, b,
                 unmeasured_text(r.why, std::string("with a ") + what +
                                            " that is not a string, a Symbol." + r.symbol));
}

// The refusal of replaceAll or matchAll given `what` (a receiver, a
// replacement) that is not a string beside a regular expression whose
// flags script code reads: that code runs before the built-in converts
// `what`, and could choose another way for it.
void refuse_flags_route(v8::Isolate* isolate, const bounded_builtin& b, const char* what) {
  refuse_builtin(isolate, b,
                 std::string("with a ") + what +
                     " that is not a string, a search value's flags read by script code is refused");
}

// A count too large for an integer type, as its digits.
std::string count_text(double count) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.0f", count);
  return digits;
}

// The refusal of a replacement whose "$<" patterns V8 would read past
// kScriptReplaceLimit units for.
void refuse_named_scan(v8::Isolate* isolate, const bounded_builtin& b, double scanned) {
  refuse_builtin(isolate, b,
                 "the replacement's $< patterns could be read for " + count_text(scanned) +
                     " characters, over the limit of " + std::to_string(kScriptReplaceLimit) +
                     " (kScriptReplaceLimit)");
}

// Whether a replacement text (of a replacing built-in with `flags`) fits
// the bounds for a string of n units; false after throwing the refusal.
// `receiver` is the string method's receiver (`as_given`: not converted
// here) or the regular expression; `first_argument(&value)` reads the
// first argument (only when the bound is near); `known`, when not null,
// is the way the string method takes, found before a conversion made here
// (the first argument it reads may be the string made of an object).
//
// A text of r units whose patterns copy up to the whole string at each
// place ($`, $', a capture in a lookaround) k times can make n + places *
// (r + k * n) units: that is bounded by kScriptReplaceResultLimit.  The
// patterns that copy parts of the match ($&, the other captures) copy at
// most the string for each of them over all places: n * r is bounded by
// kScriptReplaceLimit.
template <typename Reader>
v8::Maybe<bool> replacement_fits(v8::Local<v8::Context> context, const bounded_builtin& b,
                                 size_t index, v8::Local<v8::Value> receiver, bool as_given,
                                 const route* known, Reader first_argument, double n,
                                 v8::Local<v8::String> replacement) {
  v8::Isolate* isolate = context->GetIsolate();
  const double r = replacement->Length();
  const double result_limit = static_cast<double>(kScriptReplaceResultLimit);
  const double product_limit = static_cast<double>(kScriptReplaceLimit);
  // How many places may be replaced: one by replace with a text, each
  // occurrence by replaceAll, each match of a global expression (at most
  // one a character and one at the end).
  const bool by_expression = (b.flags & kObjectThis) != 0;
  double places = by_expression || (b.flags & kAllMatches) ? n + 1 : 1;
  // Unread, the text has at most one pattern in two units, and V8 reads
  // on from each "$<" at most to its end.
  if (n * r <= product_limit && n + places * (r + std::floor(r / 2) * n) <= result_limit &&
      (!by_expression || places * std::floor(r / 2) * r <= product_limit))
    return v8::Just(true);
  const std::string limit_text =
      " the limit of " + std::to_string(kScriptReplaceResultLimit) + " (kScriptReplaceResultLimit)";
  v8::Local<v8::Value> searched;
  if (!first_argument(&searched)) return v8::Nothing<bool>();
  // A string method whose first argument takes the call over does no
  // replacing itself (unless script code reading the flags of a regular
  // expression takes the method away first).
  if (!by_expression && (known != nullptr || (as_given && receiver->IsString()))) {
    route taken;
    if (known != nullptr) taken = *known;
    else if (!protocol_route(context, b, index, searched).To(&taken)) return v8::Nothing<bool>();
    flags_read read = flags_read::kGlobal;
    if (taken.kind == route_kind::kProtocol && taken.regexp_like &&
        !read_flags(context, searched).To(&read))
      return v8::Nothing<bool>();
    if (taken.kind == route_kind::kProtocol && read != flags_read::kByScript)
      return v8::Just(true);
  }
  if (r > result_limit) {
    // Refused without reading the text (reading would copy it whole).
    refuse_builtin(isolate, b,
                   "the replacement text of " + std::to_string(static_cast<uint64_t>(r)) +
                       " characters is longer than" + limit_text);
    return v8::Just(false);
  }
  capture_kind captures = capture_kind::kNone;
  if (by_expression) {
    // What an expression other than a RegExp captures is not known.
    captures = receiver->IsRegExp() && !lookaround_captures(isolate, receiver.As<v8::RegExp>())
                   ? capture_kind::kWithin
                   : capture_kind::kOverlapping;
  }
  const replacement_copies copies = scan_replacement(isolate, replacement, captures);
  if (by_expression && receiver->IsRegExp() &&
      named_groups(isolate, receiver.As<v8::RegExp>())) {
    const double scanned = (may_replace_every_match(context, receiver) ? n + 1 : 1) *
                           named_scan(isolate, replacement);
    if (scanned > product_limit) {
      refuse_named_scan(isolate, b, scanned);
      return v8::Just(false);
    }
  }
  if (copies.within) {
    if (n * r > product_limit) {
      refuse_product(isolate, b, "replacement", kScriptReplaceLimit);
      return v8::Just(false);
    }
    if (copies.overlapping == 0) return v8::Just(true);
  }
  const double each = r + copies.overlapping * n;  // at most, for each place
  if (by_expression) {
    if (!may_replace_every_match(context, receiver)) places = 1;
  } else if ((b.flags & kAllMatches) && receiver->IsString() && !searched->IsObject() &&
             !searched->IsSymbol()) {
    // The occurrences of the text, counted when the bound is near.
    v8::Local<v8::String> text;
    if (!searched->ToString(context).ToLocal(&text)) return v8::Nothing<bool>();
    const double m = text->Length();
    places = m == 0 ? n + 1 : std::floor(n / m);
    if (n + places * each > result_limit)
      places = count_occurrences(text_units(isolate, receiver.As<v8::String>()),
                                 text_units(isolate, text));
  }
  const double figure = n + places * each;
  if (figure <= result_limit) return v8::Just(true);
  refuse_builtin(isolate, b,
                 "the replacements could make a result of " + count_text(figure) +
                     " characters, over" + limit_text);
  return v8::Just(false);
}

// The work of a forward search of a text of m units in a string of n
// units as V8 does it, bounded by kScriptSearchLimit: none when its skip
// tables cover the whole text (they are made of its last
// kScriptSearchTableLength units) or when the text is longer than the
// string; else the text compared at each of the n - m + 1 places it can
// start at, from its end, at most m units each.
double search_work(double n, double m) {
  if (m <= static_cast<double>(kScriptSearchTableLength) || m > n) return 0;
  return (n - m + 1) * m;
}

// The most search_work can be for a string of n units (a text of about
// n / 2): whether a search in it may need measuring at all.
bool search_may_pass(double n) {
  const double half = std::floor((n + 1) / 2);
  return half * (n + 1 - half) > static_cast<double>(kScriptSearchLimit);
}

// The longest string in which any search stays within kScriptSearchLimit:
// the wrappers call the original straight away below it.
double longest_unmeasured_search() {
  double n = std::floor(2 * std::sqrt(static_cast<double>(kScriptSearchLimit))) + 1;
  while (search_may_pass(n)) --n;
  while (!search_may_pass(n + 1)) ++n;
  return n;
}

// The length of the literal that V8 may search for as a text when it
// runs `rx` (an "atom": a source of plain characters, without the i and y
// flags), or 0.  Read from the source as V8 keeps it, without script
// code: a unit that makes a group, class, quantifier, assertion,
// alternative or wildcard (^ $ . * + ? ( ) [ |) or an escape other than
// the ones of the source's own text (\/ and the line terminators) make it
// another kind of expression, which V8 runs in steps that a termination
// stops.  ({, } and ] alone may stand for themselves; V8 also runs a
// literal of few distinct characters in steps, which is not told apart
// here: it is counted.)
double atom_literal_length(v8::Isolate* isolate, v8::Local<v8::RegExp> rx) {
  const int flags = rx->GetFlags();
  if (flags & (v8::RegExp::kIgnoreCase | v8::RegExp::kSticky)) return 0;
  v8::Local<v8::String> source = rx->GetSource();
  double length = 0;
  bool escaped = false;
  const bool other = any_unit(isolate, source, [&](char16_t c) {
    if (escaped) {
      escaped = false;
      ++length;
      return !(c == u'/' || c == u'n' || c == u'r' || c == u'u');
    }
    switch (c) {
      case u'\\': escaped = true; return false;
      case u'^': case u'$': case u'.': case u'*': case u'+': case u'?':
      case u'(': case u')': case u'[': case u'|': return true;
      default: ++length; return false;
    }
  });
  return other ? 0 : length;
}

// The refusal of a list searched for a string of m units that it holds
// `count` times as strings of that length, past kScriptSearchLimit; whether
// it fits.
bool same_strings_fit(v8::Isolate* isolate, const bounded_builtin& b, double count, double m) {
  if (count * m <= static_cast<double>(kScriptSearchLimit)) return true;
  refuse_builtin(isolate, b,
                 "the elements that are strings of the searched string's length, times that "
                 "length, are over the limit of " + std::to_string(kScriptSearchLimit) +
                     " (kScriptSearchLimit)");
  return false;
}

// Whether the forward search of a string method with kPhrase (indexOf,
// includes, and split, replace and replaceAll of a text) in a string of n
// units fits kScriptSearchLimit; false after throwing the refusal (or an
// exception of a conversion).  Nothing is searched when the first
// argument's protocol method takes the call over, when replaceAll throws
// at the flags of a regular expression, or when includes throws at a
// regular expression.  A search value that is an object is made a text
// here, in V8's order (split's limit first), and handed on as that text
// (`first`, and split's limit as a number in `second`); a conversion whose
// text would now take a protocol method's way (one put on String.prototype)
// is refused, since V8 chose the string's way before it converted.
// (Kept out of measure_call, whose every call it would otherwise slow.)
template <typename Reader>
[[gnu::noinline]] bool phrase_fits(v8::Local<v8::Context> context, const bounded_builtin& b,
                                   size_t index, uint32_t argc, Reader& arg, double n,
                                   v8::Local<v8::Value>& first, bool& first_made,
                                   v8::Local<v8::Value>& second, bool& second_made) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Value> searched;
  if (first_made) searched = first;
  else if (!arg(0, &searched)) return false;
  if (b.protocol != nullptr) {
    route r;
    if (!protocol_route(context, b, index, searched).To(&r)) return false;
    if (r.kind == route_kind::kUnknown) {
      refuse_builtin(isolate, b,
                     unmeasured_text(r.why, "beside a string of " + count_text(n) +
                                                " characters, a search value's Symbol." +
                                                r.symbol));
      return false;
    }
    if (r.kind == route_kind::kProtocol) return true;
    if (r.regexp_like) {
      flags_read read;
      if (!read_flags(context, searched).To(&read)) return false;
      if (read == flags_read::kThrows) return true;
      if (read == flags_read::kByScript) {
        refuse_builtin(isolate, b,
                       "beside a string of " + count_text(n) +
                           " characters, a search value's flags read by script code is refused");
        return false;
      }
    }
  }
  const bool splitting = std::strcmp(b.name, "split") == 0;
  if (searched->IsObject()) {
    if (std::strcmp(b.name, "includes") == 0) {
      // A regular expression (by its Symbol.match, or a RegExp without
      // one) makes includes throw before it converts anything.
      chain_property match;
      if (!find_on_chain(context, searched, v8::Symbol::GetMatch(isolate)).To(&match))
        return false;
      if (match.kind == lookup::kGetter || match.kind == lookup::kTrap) {
        refuse_builtin(isolate, b,
                       unmeasured_text(read_by_code(match.kind),
                                       "beside a string of " + count_text(n) +
                                           " characters, a search value's Symbol.match"));
        return false;
      }
      if (match.kind == lookup::kThrows) return true;
      const bool regexp = match.kind == lookup::kData && !match.value->IsUndefined()
                              ? match.value->BooleanValue(isolate)
                              : searched->IsRegExp();
      if (regexp) return true;
    }
    if (splitting && argc > 1) {
      // split converts its limit before the separator.
      v8::Local<v8::Value> limit;
      if (!arg(1, &limit)) return false;
      if (!limit->IsUndefined()) {
        v8::Local<v8::Number> number;
        if (!limit->ToNumber(context).ToLocal(&number)) return false;
        second = number;
        second_made = true;
      }
    }
    v8::Local<v8::String> text;
    if (!searched->ToString(context).ToLocal(&text)) return false;
    searched = text;
    first = text;
    first_made = true;
    if (b.protocol != nullptr) {
      route again;
      if (!protocol_route(context, b, index, searched).To(&again)) return false;
      if (again.kind != route_kind::kString) {
        refuse_builtin(isolate, b,
                       std::string("a search value that is an object, made a text that has a "
                                   "Symbol.") +
                           (again.symbol != nullptr ? again.symbol : b.protocol) +
                           ", is refused");
        return false;
      }
    }
  }
  if (splitting) {
    // split(undefined) and a limit of 0 search nothing.
    if (searched->IsUndefined()) return true;
    v8::Local<v8::Value> limit = second;
    if (!second_made && argc > 1 && !arg(1, &limit)) return false;
    uint32_t count = 1;
    if (!limit.IsEmpty() && limit->IsNumber() && !limit->Uint32Value(context).To(&count))
      return false;
    if (count == 0) return true;
  }
  if (search_work(n, primitive_text_length(context, searched)) <=
      static_cast<double>(kScriptSearchLimit))
    return true;
  refuse_builtin(isolate, b,
                 "the searched text's length times the places it can start at is over the "
                 "limit of " + std::to_string(kScriptSearchLimit) + " (kScriptSearchLimit)");
  return false;
}

// Whether a method of regular expressions with kAtom, run by `rx` on a
// text of n units (test: the text of its first argument, made here, in
// `first`), fits kScriptSearchLimit when V8 searches for rx as a text;
// false after throwing the refusal (or an exception of a conversion).
template <typename Reader>
[[gnu::noinline]] bool atom_fits(v8::Local<v8::Context> context, const bounded_builtin& b,
                                 v8::Local<v8::RegExp> rx, Reader& arg, double n,
                                 v8::Local<v8::Value>& first, bool& first_made) {
  v8::Isolate* isolate = context->GetIsolate();
  const double m = atom_literal_length(isolate, rx);
  if (m <= static_cast<double>(kScriptSearchTableLength)) return true;
  if (!(b.flags & kFirstText)) {
    if (!arg(0, &first)) return false;
    if (first->IsObject()) {
      v8::Local<v8::String> text;
      if (!first->ToString(context).ToLocal(&text)) return false;
      first = text;
      first_made = true;
    }
    n = primitive_text_length(context, first);
  }
  if (search_work(n, m) <= static_cast<double>(kScriptSearchLimit)) return true;
  refuse_builtin(isolate, b,
                 "the expression's literal length times the places it can start at is over the "
                 "limit of " + std::to_string(kScriptSearchLimit) + " (kScriptSearchLimit)");
  return false;
}

// Whether the tag a built-in reads (a string, or another value that is no
// tag) has at most kScriptLocaleSubtagLimit subtags; false after the
// refusal.
[[gnu::noinline]] bool tags_fit(v8::Isolate* isolate, const bounded_builtin& b, v8::Local<v8::Value> tag) {
  if (!tag->IsString() || !too_many_subtags(isolate, tag.As<v8::String>())) return true;
  refuse_locale_tag(isolate, b);
  return false;
}

// Whether the texts a normalizing or collating built-in works on (the
// receiver and the text compared, as converted to strings; an empty one
// is absent) have no run of combining marks over kScriptCombiningRunLimit;
// false after the refusal.
[[gnu::noinline]] bool mark_runs_fit(v8::Isolate* isolate, const bounded_builtin& b, v8::Local<v8::Value> receiver,
                   v8::Local<v8::Value> compared) {
  for (v8::Local<v8::Value> text : {receiver, compared}) {
    if (text.IsEmpty() || !text->IsString() || !mark_run_too_long(isolate, text.As<v8::String>()))
      continue;
    refuse_builtin(isolate, b,
                   "a run of combining marks longer than the limit of " +
                       std::to_string(kScriptCombiningRunLimit) + " marks (kScriptCombiningRunLimit)");
    return false;
  }
  return true;
}

// Whether the locale list `locales` given to the bounded built-in `index`
// fits the bounds of a list and of its tags; false after the refusal.  A
// list that Intl is to read behind a guard (see guard_locales) is given
// in `*guarded`.
[[gnu::noinline]] bool locales_fit(v8::Local<v8::Context> context, size_t index, v8::Local<v8::Value> locales,
                 v8::Local<v8::Value>* guarded) {
  v8::Isolate* isolate = context->GetIsolate();
  const bounded_builtin& b = kBoundedBuiltins[index];
  locale_measure m;
  if (!locale_list(context, locales).To(&m)) return false;
  if (m.elements.why != unknown::kNone) {
    refuse_builtin(isolate, b, unmeasured_text(m.elements.why, m.elements.subject));
    return false;
  }
  if (m.elements.value > static_cast<double>(kScriptLocaleListLimit)) {
    refuse_builtin(isolate, b,
                   "a locale list longer than the limit of " +
                       std::to_string(kScriptLocaleListLimit) + " locales (kScriptLocaleListLimit)");
    return false;
  }
  if (m.characters > static_cast<double>(kScriptBuiltinLimit)) {
    refuse_builtin(isolate, b,
                   "longer than the limit of " + std::to_string(kScriptBuiltinLimit) +
                       " characters of locales");
    return false;
  }
  if (m.long_tag) {
    refuse_locale_tag(isolate, b);
    return false;
  }
  return !m.converted || guard_locales(context, index, locales).ToLocal(guarded);
}

bool proxy_free(v8::Local<v8::Value> value);
enum class flat_way : unsigned char { kRefused, kNative, kSteps };
flat_way flat_fits(v8::Local<v8::Context> context, const bounded_builtin& b,
                   v8::Local<v8::Object> list, double length, double depth);

// The native half of every bounded built-in: info[0] is the built-in's
// index in kBoundedBuiltins, info[1] the receiver as the script gave it,
// and when the built-in reads its arguments info[2] the wrapper's
// arguments object, info[3] its length and then the wrapper's
// parameters.  Measures what the built-in's flags say; throws the refusal,
// or returns what the wrapper is to call the original with (see above).  A
// receiver or argument that the built-in would turn into a string first
// is turned into one here, once, and handed on as that string, so that
// the built-in cannot be shown another text than the one measured.
void measure_call(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  if (info.Length() < 2 || !info[0]->IsUint32()) return;
  const size_t index = info[0].As<v8::Uint32>()->Value();
  if (index >= kBoundedCount) return;
  const bounded_builtin& b = kBoundedBuiltins[index];
  const unsigned flags = b.flags;
  const double limit = static_cast<double>(kScriptBuiltinLimit);
  v8::Local<v8::Value> receiver = info[1];

  // The arguments: info[2] the strict arguments object, info[3] its
  // length, then the declared parameters; the others are own elements of
  // the arguments object, read without script code.
  constexpr int kFirstParameter = 4;
  v8::Local<v8::Object> arguments;
  uint32_t argc = 0;
  if (info.Length() >= kFirstParameter && info[2]->IsObject() && info[3]->IsUint32()) {
    arguments = info[2].As<v8::Object>();
    argc = info[3].As<v8::Uint32>()->Value();
  }
  const uint32_t given = static_cast<uint32_t>(std::max(0, info.Length() - kFirstParameter));
  auto arg = [&](uint32_t i, v8::Local<v8::Value>* value) {
    if (i >= argc) {
      *value = v8::Undefined(isolate);
      return true;
    }
    if (i < given) {
      *value = info[kFirstParameter + static_cast<int>(i)];
      return true;
    }
    return arguments->Get(context, i).ToLocal(value);
  };

  auto too_long = [&](double length, const char* units) {
    if (length <= limit) return false;
    refuse_builtin(isolate, b,
                   "longer than the limit of " + std::to_string(kScriptBuiltinLimit) + " " + units);
    return true;
  };
  // Keys of kLongKeyLength characters or more, together.
  const double long_key_limit = static_cast<double>(kScriptLongKeyLimit);
  auto too_many_long_keys = [&](double characters) {
    if (characters <= long_key_limit) return false;
    refuse_builtin(isolate, b,
                   "keys of " + std::to_string(kLongKeyLength) +
                       " characters or more are longer together than the limit of " +
                       std::to_string(kScriptLongKeyLimit) + " characters (kScriptLongKeyLimit)");
    return true;
  };
  auto unmeasured = [&](const measure_result& m) {
    if (m.why == unknown::kNone) return false;
    refuse_builtin(isolate, b, unmeasured_text(m.why, m.subject));
    return true;
  };
  // Refuses a value that a getter or a proxy's trap gives (`subject`).
  auto read_refused = [&](const chain_property& found, const char* subject) {
    if (found.kind != lookup::kGetter && found.kind != lookup::kTrap) return false;
    measure_result m;
    m.why = read_by_code(found.kind);
    m.subject = subject;
    return unmeasured(m);
  };

  // A receiver or first argument converted to a string here, to be handed on.
  bool receiver_made = false;
  v8::Local<v8::Value> first;
  bool first_made = false;
  auto as_text = [&](v8::Local<v8::Value>& value, bool& made) {
    if (!value->IsObject()) return true;
    v8::Local<v8::String> text;
    if (!value->ToString(context).ToLocal(&text)) return false;
    value = text;
    made = true;
    return true;
  };
  double measured = -1;  // the length of the string the built-in works on
  v8::Local<v8::Value> second;  // the replacement converted here
  bool second_made = false;
  v8::Local<v8::Value> guarded;  // the locale list behind its guard
  uint32_t guarded_at = 0;
  v8::Local<v8::Value> options_given;  // the options' stand-in
  uint32_t options_at = 0;
  // Whether the first argument, looked up again after a conversion made
  // here, still leaves the work to the built-in itself as it did when the
  // call began (`before`, the string's way): the same value is looked up,
  // so what changed was changed by the conversion.  Refuses it otherwise.
  route string_route;
  bool check_route = false;
  auto still_string_route = [&](const route& before) {
    v8::Local<v8::Value> searched = first;
    route again;
    if (!first_made && !arg(0, &searched)) return false;
    if (!protocol_route(context, b, index, searched).To(&again)) return false;
    if (again.kind == route_kind::kString) {
      // A value that is no longer a regular expression is worked on as
      // V8 works on it after its flags.
      if (!again.regexp_like) return true;
      flags_read read = flags_read::kByScript;
      if (before.regexp_like && !read_flags(context, searched).To(&read)) return false;
      if (read == flags_read::kGlobal) return true;
      refuse_builtin(isolate, b,
                     "a conversion to a string changed whether the search value is a regular "
                     "expression, or its flags, since the call began; refused");
      return false;
    }
    refuse_builtin(isolate, b,
                   std::string("a conversion to a string gave the search value a Symbol.") +
                       (again.symbol != nullptr ? again.symbol : b.protocol) +
                       " that it had not when the call began; refused");
    return false;
  };

  // A string method: without a receiver it throws before it reads its
  // arguments, and the original does so.
  if (flags & (kThisText | kSearching | kPhrase)) {
    if (receiver->IsNullOrUndefined()) return;
    if (receiver->IsObject() && b.protocol != nullptr) {
      // An object receiver is handed untouched to a protocol method of
      // the first argument; the string it converts to is measured only
      // when the built-in works on that string itself.
      v8::Local<v8::Value> searched;
      route r;
      if (!arg(0, &searched) || !protocol_route(context, b, index, searched).To(&r)) return;
      if (r.kind == route_kind::kUnknown) return refuse_route(isolate, b, "receiver", r);
      if (r.regexp_like) {
        // replaceAll and matchAll read the flags of a regular expression
        // first: without the g they throw before the receiver is
        // converted.  Flags read by script code, which could change the
        // way the built-in then takes, are refused beside a receiver that
        // would have to be converted before them.  Otherwise the receiver
        // is handed on untouched to the expression's method, or converted
        // here for the built-in's own work, as V8 converts it after the
        // flags.
        flags_read read;
        if (!read_flags(context, searched).To(&read)) return;
        if (read == flags_read::kThrows) return;
        if (read == flags_read::kByScript) return refuse_flags_route(isolate, b, "receiver");
        if (r.kind == route_kind::kProtocol) return;
        string_route = r;
        check_route = true;
      } else if (r.kind == route_kind::kProtocol) {
        return;
      } else {
        string_route = r;
        check_route = true;
      }
    }
    // A symbol makes a string method throw when it converts it.
    if (receiver->IsSymbol()) return;
    if (!as_text(receiver, receiver_made)) return;
    // The built-in chose its own work before it converted the receiver:
    // a conversion that gave the search value a Symbol method since would
    // make the built-in take another way than V8's own.
    if (check_route && !still_string_route(string_route)) return;
    measured = primitive_text_length(context, receiver);
    if ((flags & kThisText) && too_long(measured, "characters")) return;
  }
  if (flags & kObjectThis) {
    if (!receiver->IsObject()) return;  // the original throws its TypeError
  }
  if ((flags & kFirstText) && argc > 0) {
    // An Intl.Locale given to Intl.Locale is read as its own tag, not
    // converted.
    v8::Local<v8::String> tag;
    if (!arg(0, &first) ||
        ((flags & kFirstTag) && (flags & kConstructor) && !locale_tag(context, first, &tag)))
      return;
    if (tag.IsEmpty() && !as_text(first, first_made)) return;
    const double length = tag.IsEmpty() ? primitive_text_length(context, first) : tag->Length();
    if (measured < 0) measured = length;
    if (too_long(length, "characters")) return;
    if ((flags & kFirstTag) && !tags_fit(isolate, b, tag.IsEmpty() ? first : tag.As<v8::Value>())) return;
  }
  // A forward search of a text that V8's skip tables do not cover whole,
  // in a string long enough for it to pass the bound.
  if ((flags & kPhrase) && measured >= 0 && search_may_pass(measured) &&
      !phrase_fits(context, b, index, argc, arg, measured, first, first_made, second, second_made))
    return;
  // A regular expression that V8 searches for as a text.
  // (Looked at only for a source longer than the skip tables cover, and a
  // text long enough for a search to pass the bound.)
  if ((flags & kAtom) && (!(flags & kFirstText) || search_may_pass(measured)) &&
      receiver->IsRegExp() &&
      receiver.As<v8::RegExp>()->GetSource()->Length() >
          static_cast<int>(kScriptSearchTableLength) &&
      !atom_fits(context, b, receiver.As<v8::RegExp>(), arg, measured, first, first_made))
    return;
  if ((flags & kMarkRuns) && !mark_runs_fit(isolate, b, receiver, first)) return;
  if (flags & (kFirstLocales | kSecondLocales)) {
    if (!locale_receiver(b, receiver)) return;
    v8::Local<v8::Value> locales;
    const uint32_t at = (flags & kFirstLocales) ? 0 : 1;
    if (argc > at) {
      // A first argument converted above (a text's) is not a locale list.
      if (!arg(at, &locales)) return;
      if (!locales_fit(context, index, locales, &guarded)) return;
      guarded_at = at;
    }
  }
  // The options, read by Intl after the locales (or Intl.Locale's tag).
  if (flags & kOptions) {
    const option_reader* reader = option_reader_of(index);
    if (reader != nullptr && argc > reader->at) {
      v8::Local<v8::Value> options;
      if (!arg(reader->at, &options) ||
          !options_fit(context, index, options, !guarded.IsEmpty(), &options_given))
        return;
      options_at = reader->at;
    }
  }
  if (flags & kRawList) {
    // String.raw reads the "raw" list of its first argument to its length.
    v8::Local<v8::Value> strings;
    if (argc == 0 || !arg(0, &strings) || strings->IsNullOrUndefined()) return;
    chain_property raw;
    if (!find_on_chain(context, strings, name_string(isolate, "raw")).To(&raw)) return;
    if (read_refused(raw, "a raw list")) return;
    if (raw.kind != lookup::kData || raw.value->IsNullOrUndefined()) return;
    measure_result length;
    if (!list_length(context, raw.value).To(&length)) return;
    if (unmeasured(length) || too_long(length.value, "elements")) return;
  }
  if ((flags & kReplacerList) && argc > 1) {
    // A list of keys is read to its length (and each key converted).
    v8::Local<v8::Value> replacer;
    if (!arg(1, &replacer)) return;
    if (is_array(replacer)) {
      measure_result length;
      if (!list_length(context, replacer).To(&length)) return;
      if (unmeasured(length) || too_long(length.value, "elements")) return;
      bool unknown = false;
      double keys = 0;
      if (!replacer_long_keys(context, replacer, length.value, long_key_limit, &unknown).To(&keys))
        return;
      if (unknown) {
        refuse_builtin(isolate, b,
                       "a key that is a String or Number object turned into a string by "
                       "another built-in than its own is refused");
        return;
      }
      if (too_many_long_keys(keys)) return;
    }
  }
  if (flags & kThisList) {
    if (receiver->IsNullOrUndefined()) return;
    measure_result length;
    if (!list_length(context, receiver).To(&length)) return;
    if (unmeasured(length) || too_long(length.value, "elements")) return;
    if ((flags & kSameStrings) && argc > 0) {
      // A string is compared with every element that is a string of its
      // length (another value, or a String object, by identity).
      v8::Local<v8::Value> sought;
      if (!arg(0, &sought)) return;
      const double m = sought->IsString() ? sought.As<v8::String>()->Length() : 0;
      if (m * length.value > static_cast<double>(kScriptSearchLimit)) {
        if (receiver->IsObject()) {
          // The wrapper's script counts those elements (see sameWalk):
          // [the string's length, the list's].
          v8::Local<v8::Value> made[2] = {v8::Number::New(isolate, m),
                                          v8::Number::New(isolate, length.value)};
          info.GetReturnValue().Set(v8::Array::New(isolate, made, 2));
          return;
        }
        // (A string's elements are strings of one unit: m * length is
        // within the bound when m is 1.)
      }
    }
    if ((flags & kFlattening) && receiver->IsObject()) {
      // The depth, converted once here (after the length, as flat does).
      double depth = 1;
      if (argc > 0) {
        if (!arg(0, &first)) return;
        v8::Local<v8::Number> number;
        if (!first->IsUndefined()) {
          if (first->IsObject()) {
            if (!first->ToNumber(context).ToLocal(&number)) return;
            first = number;
            first_made = true;
          } else if (first->IsSymbol() || first->IsBigInt()) {
            return;  // the original throws its TypeError
          } else if (!first->ToNumber(context).ToLocal(&number)) {
            return;
          }
          depth = std::isnan(number->Value()) ? 0 : std::trunc(number->Value());
        }
      }
      // [receiver, the arguments or undefined, the depth]: a plain array's
      // elements are walked by the method's script (a step of script each,
      // and faster than here); with a fourth element, flat is made as
      // steps of script code (flatSteps), when script code would run
      // inside V8's own: its species (a constructor, a getter), a proxy's
      // has trap on a list it walks.
      auto hand_over = [&](bool steps) {
        v8::Local<v8::Value> made[4] = {receiver, v8::Undefined(isolate),
                                        v8::Number::New(isolate, depth), v8::True(isolate)};
        if (first_made) {
          std::vector<v8::Local<v8::Value>> values(argc);
          for (uint32_t i = 0; i < argc; ++i)
            if (i == 0) values[0] = first;
            else if (!arg(i, &values[i])) return;
          made[1] = v8::Array::New(isolate, values.data(), values.size());
        }
        info.GetReturnValue().Set(v8::Array::New(isolate, made, steps ? 4 : 3));
      };
      if (depth >= 1) {
        bool species_free = true;
        if (!flat_species_free(context, receiver).To(&species_free)) return;
        if (!species_free) return hand_over(true);
      }
      if (depth >= 1 && receiver->IsArray() && proxy_free(receiver)) return hand_over(false);
      switch (flat_fits(context, b, receiver.As<v8::Object>(), length.value, depth)) {
        case flat_way::kRefused: return;
        case flat_way::kSteps: return hand_over(true);
        case flat_way::kNative: break;
      }
    }
  }
  if (flags & (kApplying | kReflectApplying | kConstructing)) {
    // The argument list is made from an array-like only once the callee
    // is known to be callable (or a constructor, with a new.target that
    // is one too); the original throws its TypeError otherwise, and for a
    // list that is not an object.
    const bool constructing = (flags & kConstructing) != 0;
    v8::Local<v8::Value> callee = receiver;
    v8::Local<v8::Value> list;
    if (!(flags & kApplying) && !arg(0, &callee)) return;
    if (!arg(flags & kReflectApplying ? 2 : 1, &list)) return;
    auto constructor = [](v8::Local<v8::Value> value) {
      return value->IsObject() && value.As<v8::Object>()->IsConstructor();
    };
    if (constructing ? !constructor(callee) : !callee->IsFunction()) return;
    if (constructing && argc > 2) {
      v8::Local<v8::Value> new_target;
      if (!arg(2, &new_target)) return;
      if (!constructor(new_target)) return;
    }
    if (!list->IsObject()) return;
    measure_result length;
    if (!list_length(context, list).To(&length)) return;
    length.subject = "the length of an argument list";
    if (unmeasured(length) || too_long(length.value, "arguments")) return;
  }
  if (flags & kFirstList) {
    v8::Local<v8::Value> list;
    if (!arg(0, &list)) return;
    if (list->IsNullOrUndefined()) return;
    // Walked by an iterator of script code, the list is a step of script
    // per element; its length is not read.
    chain_property iterator;
    if (!find_on_chain(context, list, v8::Symbol::GetIterator(isolate)).To(&iterator)) return;
    if (iterator.kind == lookup::kData && is_script_function(iterator.value)) return;
    if (read_refused(iterator, "a Symbol.iterator")) return;
    measure_result length;
    if (!list_length(context, list).To(&length)) return;
    if (unmeasured(length) || too_long(length.value, "elements")) return;
    double keys = 0;
    if ((flags & kEntryKeys) &&
        (!entry_long_keys(context, list, long_key_limit).To(&keys) || too_many_long_keys(keys)))
      return;
  }
  if (flags & (kFirstKeys | kRestKeys)) {
    // Object.assign copies the keys of all its sources together.
    double total = 0;
    const char* units = "elements";
    for (uint32_t i = (flags & kFirstKeys) ? 0 : 1;
         i < ((flags & kRestKeys) ? argc : std::min<uint32_t>(argc, 1)); ++i) {
      v8::Local<v8::Value> value;
      if (!arg(i, &value)) return;
      const char* unit = nullptr;
      double count = 0;
      if (!key_count(context, value, &unit).To(&count)) return;
      total += count;
      if (count > 0) units = unit;
    }
    if (too_long(total, units)) return;
  }
  if (flags & kConcatenating) {
    if (receiver->IsNullOrUndefined()) return;
    double total = 0;
    // First what arrays count at most, then, past the bound, exactly.
    for (bool precise : {false, true}) {
      measure_result count;
      if (!concat_count(context, receiver, true, precise).To(&count)) return;
      if (unmeasured(count)) return;
      total = count.value;
      for (uint32_t i = 0; i < argc; ++i) {
        v8::Local<v8::Value> value;
        if (!arg(i, &value) || !concat_count(context, value, false, precise).To(&count)) return;
        if (unmeasured(count)) return;
        total += count.value;
      }
      if (total <= limit) break;
    }
    if (too_long(total, "elements")) return;
    // The original runs under the guard (undefined), or, when the guard
    // does not work with this V8, the wrapper takes the steps of script
    // code (0).
    if (guard_works == guard_trial::kFails) {
      info.GetReturnValue().Set(0);
      return;
    }
    open_native_guard(isolate);
    return;
  }
  if ((flags & kSearching) && argc > 0) {
    if (!arg(0, &first) || !as_text(first, first_made)) return;
    const double product =
        std::max(1.0, measured) * std::max(1.0, primitive_text_length(context, first));
    if (product > static_cast<double>(kScriptSearchLimit)) {
      refuse_product(isolate, b, "searched text", kScriptSearchLimit);
      return;
    }
  }
  if ((flags & kReplacing) && argc > 1 && measured >= 0) {
    v8::Local<v8::Value> replacement;
    v8::Local<v8::Value> searched;  // the search value, or the string RegExp's method works on
    if (!arg(1, &replacement)) return;
    if (first_made) searched = first;
    else if (!arg(0, &searched)) return;
    // The way a string method takes, found before a conversion here.
    route taken;
    bool known = false;
    bool converted = false;  // script code ran here
    if (replacement->IsObject() && !replacement->IsFunction()) {
      // The built-in turns a replacement that is no function into a string
      // right after the string and the search text (a string method that
      // leaves the work to the first argument hands it on as it is; one
      // whose search text is a symbol throws when it converts that first).
      bool convert = !searched->IsSymbol();
      if (!(flags & kObjectThis)) {
        if (!protocol_route(context, b, index, searched).To(&taken)) return;
        known = true;
        if (taken.kind == route_kind::kUnknown)
          return refuse_route(isolate, b, "replacement", taken);
        flags_read read = flags_read::kGlobal;
        if (taken.regexp_like && !read_flags(context, searched).To(&read)) return;
        // Script code reading the flags could take the search value's
        // method away, and leave the built-in the replacement unmeasured.
        if (read == flags_read::kByScript) return refuse_flags_route(isolate, b, "replacement");
        // Without the g, replaceAll throws before it converts anything.
        convert = convert && taken.kind == route_kind::kString && read == flags_read::kGlobal;
        // The search text is made here first (and handed on as a text,
        // whose flags, read above without script code, the built-in then
        // does not read again).
        if (convert && searched->IsObject()) {
          if (!as_text(searched, first_made)) return;
          first = searched;
          converted = true;
        }
      }
      if (convert) {
        if (!as_text(replacement, second_made)) return;
        second = replacement;
        converted = true;
      }
    }
    bool fits = true;
    if (replacement->IsString() &&
        (!replacement_fits(context, b, index, receiver, !receiver_made, known ? &taken : nullptr,
                           [&](v8::Local<v8::Value>* value) {
                             *value = searched;
                             return true;
                           },
                           measured, replacement.As<v8::String>())
              .To(&fits) ||
         !fits))
      return;
    // V8 chose the string's own work before the conversions made here; the
    // built-in, given their texts, looks the search text's method up again
    // (on String.prototype, for a text): when a conversion gave it one, or
    // it had one that the search object did not show, the work is done
    // here and its result handed back whole.
    if (converted && !(flags & kObjectThis)) {
      route again;
      if (!protocol_route(context, b, index, searched).To(&again)) return;
      if (again.kind != route_kind::kString || again.regexp_like) {
        v8::Local<v8::String> made;
        if (!replace_text(context, receiver, searched, replacement.As<v8::String>(),
                          (flags & kAllMatches) != 0)
                 .ToLocal(&made))
          return;
        v8::Local<v8::Value> done[1] = {made};
        info.GetReturnValue().Set(v8::Array::New(isolate, done, 1));
        return;
      }
    }
  }
  // RegExp's [Symbol.replace] and [Symbol.split] with an exec of script
  // code read each result of exec to its "length" in one native step (V8
  // collected the captures of a result of length 2^32 - 1 and ended the
  // process): the wrapper then calls them with a stand-in of the
  // expression that measures each result where V8 reads it (standIn, see
  // exec_program_text; [receiver, arguments, 1]).  With no replacement
  // function, the original runs under the guard, which throws before V8
  // runs any script code (an exec, a getter of the flags, a species) and
  // hands the call to the stand-in; a replacement function (which V8 runs
  // from native code too) calls for the exec and the flags' accessors to
  // be looked up here instead.
  bool by_proxy = false;
  if ((flags & kObjectThis) && ((flags & kReplacing) || std::strcmp(b.name, "@@split") == 0)) {
    v8::Local<v8::Value> replacement = second;
    if ((flags & kReplacing) && !second_made && !arg(1, &replacement)) return;
    if (guard_works == guard_trial::kFails) by_proxy = true;
    else if (!(flags & kReplacing) || !replacement->IsFunction()) open_native_guard(isolate);
    else
      by_proxy = !original_exec(context, receiver) ||
                 !original_accessors(context, receiver, kRegExpAccessorCount);
  }
  // Nothing converted and nothing stood in for: the original is called as
  // it was (undefined), with no list made for it.
  if (!by_proxy && !receiver_made && !first_made && !second_made && guarded.IsEmpty() &&
      options_given.IsEmpty())
    return;
  // The converted receiver, and the arguments with the converted ones (a
  // locale list read behind its guard in its place); RegExp's
  // [Symbol.replace] or [Symbol.split] through the stand-in adds a third
  // element.
  v8::Local<v8::Value> call[3] = {receiver, v8::Undefined(isolate), v8::True(isolate)};
  const size_t call_length = by_proxy ? 3 : 2;
  if (first_made || second_made || !guarded.IsEmpty() || !options_given.IsEmpty()) {
    std::vector<v8::Local<v8::Value>> values(argc);
    for (uint32_t i = 0; i < argc; ++i) {
      if (!guarded.IsEmpty() && i == guarded_at) values[i] = guarded;
      else if (!options_given.IsEmpty() && i == options_at) values[i] = options_given;
      else if (i == 0 && first_made) values[0] = first;
      else if (i == 1 && second_made) values[1] = second;
      else if (!arg(i, &values[i])) return;
    }
    call[1] = v8::Array::New(isolate, values.data(), values.size());
  }
  info.GetReturnValue().Set(v8::Array::New(isolate, call, call_length));
}

// Whether `value` is an object that is no proxy, with no proxy on its
// prototype chain: its own properties and its chain's are read without
// script code.
bool proxy_free(v8::Local<v8::Value> value) {
  while (value->IsObject()) {
    if (value->IsProxy()) return false;
    value = value.As<v8::Object>()->GetPrototype();
  }
  return true;
}

// Whether the lists flat visits in `list` (of `length` elements) down to
// `depth` fit kScriptBuiltinLimit; false after throwing the refusal (or an
// exception of V8's).
flat_way flat_fits(v8::Local<v8::Context> context, const bounded_builtin& b,
                   v8::Local<v8::Object> list, double length, double depth) {
  v8::Isolate* isolate = context->GetIsolate();
  const double limit = static_cast<double>(kScriptBuiltinLimit);
  measure_result total;
  if (!flattened_count(context, list, length, depth, limit).To(&total)) return flat_way::kRefused;
  if (total.steps) return flat_way::kSteps;
  if (total.why != unknown::kNone) {
    refuse_builtin(isolate, b, unmeasured_text(total.why, total.subject));
    return flat_way::kRefused;
  }
  if (total.value <= limit) return flat_way::kNative;
  refuse_builtin(isolate, b,
                 "longer than the limit of " + std::to_string(kScriptBuiltinLimit) + " elements");
  return flat_way::kRefused;
}

// The native help of the wrapper's script walks.  With no argument, it
// closes the guard of a native step (concat's, and RegExp's replace and
// split).  (index, 0, value) says
// whether a nested list is proxy_free; (index, 1, list, depth) measures
// the plain array `list` here, element by element, and throws the refusal
// past the bound (flat's script walk hands over what it does not read
// itself: an accessor, a proxy, a deep nesting, or a count past the
// bound); (index, 2, value) says whether `value` is a constructor (1), a
// revoked proxy of one (2: the realm of a species constructor cannot be
// found, a TypeError) or not (0), for concat's species (and split's);
// (index, 4, string, replacement) gives what a replacement text adds for
// each result of an exec of script code: [the text's length, its $
// patterns that copy a piece ($&, $`, $', $n), the string's length, the
// units V8 reads for its "$<" patterns when a result has groups];
// (index, 5, count, m) throws the refusal when a list searched for a
// string holds `count` strings of the string's length m past the bound.
void flat_help(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() == 0) {
    settle_native_guard();
    return;
  }
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  if (info.Length() < 3 || !info[0]->IsUint32() || !info[1]->IsUint32()) return;
  const size_t index = info[0].As<v8::Uint32>()->Value();
  if (index >= kBoundedCount) return;
  const uint32_t op = info[1].As<v8::Uint32>()->Value();
  if (op == 0) {
    info.GetReturnValue().Set(proxy_free(info[2]));
    return;
  }
  if (op == 5) {
    if (info.Length() >= 4 && info[2]->IsNumber() && info[3]->IsNumber())
      same_strings_fit(isolate, kBoundedBuiltins[index], info[2].As<v8::Number>()->Value(),
                       info[3].As<v8::Number>()->Value());
    return;
  }
  if (op == 4) {
    // What a replacement text adds for each result of an exec of script
    // code (see exec_program_text), read before V8 converts either (a
    // symbol, which V8 refuses first, counts nothing; an object was
    // converted by the measure already).
    if (info.Length() < 4) return;
    auto text_of = [&](v8::Local<v8::Value> value, v8::Local<v8::String>* text) {
      if (value->IsSymbol() || value->IsObject()) {
        *text = v8::String::Empty(isolate);
        return true;
      }
      return value->ToString(context).ToLocal(text);
    };
    v8::Local<v8::String> string;
    v8::Local<v8::String> replacement;
    if (!text_of(info[2], &string) || !text_of(info[3], &replacement)) return;
    const double pieces = scan_replacement(isolate, replacement, capture_kind::kNone).pieces;
    v8::Local<v8::Value> made[4] = {v8::Number::New(isolate, replacement->Length()),
                                    v8::Number::New(isolate, pieces),
                                    v8::Number::New(isolate, string->Length()),
                                    v8::Number::New(isolate, named_scan(isolate, replacement))};
    info.GetReturnValue().Set(v8::Array::New(isolate, made, 4));
    return;
  }
  if (op == 2) {
    v8::Local<v8::Value> value = info[2];
    int kind = 0;
    if (value->IsObject() && value.As<v8::Object>()->IsConstructor()) {
      kind = 1;
      for (v8::Local<v8::Value> link = value; link->IsProxy();
           link = link.As<v8::Proxy>()->GetTarget())
        if (link.As<v8::Proxy>()->IsRevoked()) kind = 2;
    }
    info.GetReturnValue().Set(kind);
    return;
  }
  if (info.Length() < 4 || !info[2]->IsArray() || !info[3]->IsNumber()) return;
  v8::Local<v8::Array> list = info[2].As<v8::Array>();
  // true: flat is to be made as steps of script code.
  if (flat_fits(context, kBoundedBuiltins[index], list, list->Length(),
                info[3].As<v8::Number>()->Value()) == flat_way::kSteps)
    info.GetReturnValue().Set(true);
}

// The native half of flatMap's callback: info[0] is flatMap's index in
// kBoundedBuiltins, info[1] what the grammar's callback returned, info[2]
// the number of elements flatMap has put in its result so far.  Returns
// that number with this result's (the elements of a list, which flatMap
// copies in one native step, or 1), or throws the refusal past
// kScriptBuiltinLimit.
void count_mapped(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  if (info.Length() < 3 || !info[0]->IsUint32() || !info[2]->IsNumber()) return;
  const size_t index = info[0].As<v8::Uint32>()->Value();
  if (index >= kBoundedCount) return;
  const bounded_builtin& b = kBoundedBuiltins[index];
  measure_result count;
  count.value = 1;
  if (is_array(info[1]) && !list_length(context, info[1]).To(&count)) return;
  if (count.why != unknown::kNone) {
    refuse_builtin(isolate, b, unmeasured_text(count.why, "the length of a list the callback returned"));
    return;
  }
  const double total = info[2].As<v8::Number>()->Value() + count.value;
  if (total > static_cast<double>(kScriptBuiltinLimit)) {
    refuse_builtin(isolate, b,
                   "the lists the callback returned are longer than the limit of " +
                       std::to_string(kScriptBuiltinLimit) + " elements");
    return;
  }
  info.GetReturnValue().Set(total);
}

// The native half of a proxy's ownKeys trap (see the wrapper program's
// Proxy): info[0] is the list the grammar's trap returned, which V8 then
// copies whole (CreateListFromArrayLike) in one native step, reading its
// length once.  Throws the refusal when that length is longer than
// kScriptBuiltinLimit, or is read by a getter, a proxy's get trap or a
// conversion of an object (script code that could show V8 another length
// than the one measured); a value that is no object is left to V8, which
// throws its TypeError.
void measure_trap_keys(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  if (info.Length() < 1 || !info[0]->IsObject()) return;
  measure_result length;
  if (!list_length(context, info[0]).To(&length)) return;
  if (length.why != unknown::kNone) {
    refuse_named(isolate, "ownKeys",
                 unmeasured_text(length.why, "the length of the list a proxy's trap returned"));
    return;
  }
  if (length.value > static_cast<double>(kScriptBuiltinLimit)) {
    refuse_named(isolate, "ownKeys",
                 "the list a proxy's trap returned is longer than the limit of " +
                     std::to_string(kScriptBuiltinLimit) + " elements");
    return;
  }
  // V8 makes each key of the list a property key as it copies it, and
  // keys of kLongKeyLength characters or more are compared with every
  // other such key of their length: those the list holds as data are
  // counted (a key that a getter or a trap gives is made right after that
  // step of script).
  double total = 0;
  const double long_key_limit = static_cast<double>(kScriptLongKeyLimit);
  const uint32_t count = static_cast<uint32_t>(length.value);
  for (uint32_t i = 0; i < count && total <= long_key_limit; ++i) {
    v8::Local<v8::Value> key;
    own_element own = own_element::kAbsent;
    if (info[0]->IsArray() &&
        !own_element_at(context, info[0].As<v8::Object>(), i, &key).To(&own))
      return;
    if (own == own_element::kAccessor) continue;
    if (own == own_element::kAbsent) {
      chain_property element;
      if (!element_on_chain(context, info[0], i).To(&element)) return;
      if (element.kind != lookup::kData) continue;
      key = element.value;
    }
    total += long_key_length(key);
  }
  if (total > long_key_limit)
    refuse_named(isolate, "ownKeys",
                 "keys of " + std::to_string(kLongKeyLength) +
                     " characters or more are longer together than the limit of " +
                     std::to_string(kScriptLongKeyLimit) + " characters (kScriptLongKeyLimit)");
}

// What one object of each Intl kind holds outside V8's heap: ICU's
// formatter, its patterns and symbols, for which V8 counts no external
// memory.  Each figure is the growth of the process's resident memory per
// object over 8,000 objects kept alive (20 locales in turn, after warming
// ICU's caches for them), in bytes, in Node.js 20 (V8 11.3, ICU 73):
// - DateTimeFormat: 20,500 made and used to format; 22,000 to 30,000 with
//   time zones, calendars, numbering systems, dateStyle and timeStyle full;
//   61,000 to 75,400 once formatRange has made its interval format, which
//   the object keeps.
// - NumberFormat: 1,000 made; 5,000 to 7,000 once it has formatted a few
//   times (ICU compiles its formatter on the third call), with currencies,
//   units or numbering systems; 23,000 to 31,600 in compact notation.
// - PluralRules: 2,500 made; 5,800 to 6,200 once it has selected a few
//   times.
// - RelativeTimeFormat: 6,200 made; 8,000 to 8,450 used.
// - DisplayNames: 900 to 1,400; 31,800 of type dateTimeField.
// - Locale: 400 to 850 (so are those maximize and minimize make).
// An object is charged the heaviest figure of its kind, rounded up, when it
// is made: what it comes to hold depends on options and later calls that
// the bounds do not see, and counting more than an object holds only stops
// a loop that keeps thousands of them sooner.
struct intl_charge {
  const char* kind;  // the constructor's name
  size_t bytes;
};
const intl_charge kIntlCharges[] = {
    {"DateTimeFormat", size_t{76} << 10}, {"NumberFormat", size_t{32} << 10},
    {"PluralRules", size_t{7} << 10},     {"RelativeTimeFormat", size_t{9} << 10},
    {"DisplayNames", size_t{32} << 10},   {"Locale", size_t{1} << 10},
};

// What a bounded built-in's result is charged: the charge of the Intl kind
// that a constructor (or Locale's maximize and minimize) makes, or 0.
size_t held_bytes(const bounded_builtin& b) {
  const char* kind = nullptr;
  if (b.flags & kConstructor) kind = b.name;
  else if ((b.flags & kHeldResult) && std::strncmp(b.holder, "Intl.", 5) == 0) kind = b.holder + 5;
  if (kind == nullptr) return 0;
  for (const intl_charge& c : kIntlCharges)
    if (std::strcmp(c.kind, kind) == 0) return c.bytes;
  return 0;
}

// The charge of one Intl object: reported to V8 as external memory (which
// the run's memory budget counts, and by which V8 schedules its garbage
// collections) for as long as the object lives, and given back when the
// collector has taken it, in the second pass, where V8 frees the ICU
// object that the charge stands for.
class held_object {
 public:
  static void hold(v8::Isolate* isolate, v8::Local<v8::Object> object, size_t bytes) {
    auto* held = new held_object(bytes);
    held->handle_.Reset(isolate, object);
    held->handle_.SetWeak(held, collected, v8::WeakCallbackType::kParameter);
    isolate->AdjustAmountOfExternalAllocatedMemory(static_cast<int64_t>(bytes));
  }

 private:
  explicit held_object(size_t bytes) : bytes_(bytes) {}

  static void collected(const v8::WeakCallbackInfo<held_object>& info) {
    info.GetParameter()->handle_.Reset();
    info.SetSecondPassCallback(released);
  }

  static void released(const v8::WeakCallbackInfo<held_object>& info) {
    held_object* held = info.GetParameter();
    info.GetIsolate()->AdjustAmountOfExternalAllocatedMemory(-static_cast<int64_t>(held->bytes_));
    delete held;
  }

  v8::Global<v8::Object> handle_;
  size_t bytes_;
};

// The native `hold` of the wrapper program: info[0] is the index of an
// Intl constructor (or of Locale's maximize or minimize) in
// kBoundedBuiltins, info[1] the object it made, which is charged for its
// life.  DateTimeFormat or NumberFormat called without new on an object
// that inherits its prototype gives back that object, which then holds the
// new one (for good: a second such call throws).
void hold_result(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() < 2 || !info[0]->IsUint32() || !info[1]->IsObject()) return;
  const size_t index = info[0].As<v8::Uint32>()->Value();
  if (index >= kBoundedCount) return;
  const size_t bytes = held_bytes(kBoundedBuiltins[index]);
  if (bytes > 0) held_object::hold(info.GetIsolate(), info[1].As<v8::Object>(), bytes);
}

// The key of a bounded built-in on its holder, or of a protocol method:
// a name, or a well-known symbol (which all contexts of an isolate share).
v8::MaybeLocal<v8::Name> builtin_key(v8::Local<v8::Context> context, const char* name) {
  v8::Isolate* isolate = context->GetIsolate();
  if (std::strncmp(name, "@@", 2) != 0) {
    v8::Local<v8::String> text;
    if (!v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized).ToLocal(&text))
      return {};
    return text;
  }
  v8::Local<v8::Value> symbol;
  v8::Local<v8::Value> key;
  if (!context->Global()->Get(context, name_string(isolate, "Symbol")).ToLocal(&symbol) ||
      !symbol->IsObject() ||
      !symbol.As<v8::Object>()->Get(context, name_string(isolate, name + 2)).ToLocal(&key) ||
      !key->IsSymbol())
    return {};
  return key.As<v8::Name>();
}

// Whether a bounded built-in's measure reads its arguments.
bool reads_arguments(const bounded_builtin& b) {
  const unsigned flags = b.flags & ~unsigned{kMarkRuns};  // a text's runs are read with it
  return !(flags == kThisList || flags == (kThisList | kTextOrder) ||
           (flags == kThisText && b.protocol == nullptr));
}

// The bounded built-ins of Intl (held by Intl, its constructors or their
// prototypes) are made when a script first reads the global Intl (most
// parses never do); the others with the context.
bool of_intl(const bounded_builtin& b) {
  return std::strncmp(b.holder, "Intl", 4) == 0 && (b.holder[4] == '\0' || b.holder[4] == '.');
}

// The classes of the wrapper program that make the strict methods: a
// method is a static or an instance method of the first class that has no
// other method of its name there (String.prototype.lastIndexOf and
// Array.prototype's, the toLocaleString of numbers, BigInts, dates and
// lists, Intl's supportedLocalesOf), so that a context makes as few
// classes as it can.  Filled once, with the program.
int wrapper_class[kBoundedCount];
bool wrapper_instance[kBoundedCount];
int wrapper_class_count[2] = {0, 0};  // the context's classes, Intl's

void assign_wrapper_classes() {
  // By group, class and kind (static, instance): the names taken.
  std::vector<std::array<std::vector<std::string>, 2>> taken[2];
  for (size_t i = 0; i < kBoundedCount; ++i) {
    const bounded_builtin& b = kBoundedBuiltins[i];
    auto& group = taken[of_intl(b) ? 1 : 0];
    const std::string name = b.name;
    auto free = [&](const std::vector<std::string>& names) {
      return std::find(names.begin(), names.end(), name) == names.end();
    };
    size_t c = 0;
    while (c < group.size() && !free(group[c][0]) && !free(group[c][1])) ++c;
    if (c == group.size()) group.emplace_back();
    const int kind = free(group[c][0]) ? 0 : 1;
    group[c][static_cast<size_t>(kind)].push_back(name);
    wrapper_class[i] = static_cast<int>(c);
    wrapper_instance[i] = kind == 1;
  }
  for (int g = 0; g < 2; ++g) wrapper_class_count[g] = static_cast<int>(taken[g].size());
}

// The traps that V8 looks up on a proxy's handler: all that the language
// has.
const char* const kProxyTraps[] = {
    "getPrototypeOf", "setPrototypeOf", "isExtensible", "preventExtensions",
    "getOwnPropertyDescriptor", "defineProperty", "has", "get", "set", "deleteProperty",
    "ownKeys", "apply", "construct"};

// The part of the wrapper program that makes the context's Proxy and
// Proxy.revocable: `proxies`, a function that the getter of the global
// Proxy calls on its first read (most parses make no proxy), and that
// returns [Proxy, forwarding].  A proxy's ownKeys trap returns a list that
// V8 copies whole in one native step (CreateListFromArrayLike, under
// Object.keys and its kin, for-in, spread, Object.assign, JSON.stringify:
// syntax reaches it, so no bounded built-in stands before it), so the trap
// is measured where V8 calls it.  A proxy that the grammar's code makes has
// as its handler a forwarding handler, a small object whose own "handler"
// is the grammar's handler `h`.  V8 looks a trap up on it each time it
// uses one: a getter of its prototype (`forwarding`) reads the trap that
// `h` holds then, as V8 reads it (h[name]: once, with `h` as receiver, so
// that a trap set on `h` after the proxy was made is found), keeps it in
// the forwarding handler's own "f" and gives V8 a function, one for all
// proxies, that calls it with `h` as this; V8 calls that function at once,
// before any script code runs, and nested uses read their own.  The list
// an ownKeys trap returns is measured natively (`keys`) before V8 reads
// it.  A value that is no function is handed to V8 as it is (undefined or
// null: no trap; any other: V8 throws its TypeError).  The prototype has
// no prototype of its own: what the grammar's code puts on
// Object.prototype is no trap of its (the language has had these thirteen
// traps since proxies came; a proxy at the end of the chain that read any
// other name would make every forwarding handler's own properties be set
// through it, some 250 ns more for each proxy made).  The forwarding
// handler is reached by V8 alone; its prototype's toString and
// constructor are Object's, so that V8 names it "#<Object>" in its errors
// (the trap that is no function), as it names a plain handler; the native
// measures read through it to `h` (given_handler).  The getters are those
// of a class (made in one step, where an object literal's take one each).
//
// Proxy is a proxy of the original, whose construct trap makes the new
// proxy: the original's own properties (name, length, no prototype) are
// what a script reads, a call without new is the original's (its
// TypeError), and a target or handler that is no object is handed to the
// original, which throws its TypeError.  Proxy.revocable, on the original
// (which only Proxy reaches), is a bound method: no constructor and no
// prototype, as V8's, named as it is.  The originals are read when the
// program runs, so that `proxies`, run again after a stack overflow
// stopped it partway, wraps them and not what it made before.  It is a
// part of the wrapper program's function, and uses that function's
// originals (apply, setProto, ...).
std::string proxy_program_text() {
  std::string getters;
  for (const char* trap : kProxyTraps) {
    const std::string name = trap;
    getters += "    get " + name + "() { const f = this.handler." + name +
               "; if (typeof f !== 'function') return f; this.f = f; return " +
               (name == "ownKeys" ? "listed" : "call") + "; }\n";
  }
  return "const OP = G.Proxy, OR = typeof OP === 'function' ? OP.revocable : undefined, "
         "ObjectFunction = Object, objectText = Object.prototype.toString;\n"
         "const proxies = function () {\n"
         "  const call = function () { return apply(this.f, this.handler, arguments); };\n"
         "  const listed = function (t) { const r = apply(this.f, this.handler, arguments); "
         "keys(r); return r; };\n"
         "  const forwarding = (0, class {\n" + getters + "  }).prototype;\n"
         "  forwarding.constructor = ObjectFunction;\n"
         "  forwarding.toString = objectText;\n"
         "  setProto(forwarding, null);\n"
         "  const Forward = function (h) { this.handler = h; this.f = undefined; };\n"
         "  Forward.prototype = forwarding;\n"
         "  const object = (v) => (typeof v === 'object' && v !== null) || typeof v === 'function';\n"
         "  if (typeof OR === 'function') {\n"
         "    const R = (class { static revocable(t, h) { return object(t) && object(h) ? "
         "OR(t, new Forward(h)) : OR(t, h); } }).revocable.bind();\n"
         "    defineProperty(R, 'name', {__proto__: null, value: 'revocable'});\n"
         "    defineProperty(OP, 'revocable', {__proto__: null, value: R});\n"
         "  }\n"
         "  return [new OP(OP, {__proto__: null, construct: function (o, a) {\n"
         "    const n = a.length, t = n > 0 ? a[0] : undefined, h = n > 1 ? a[1] : undefined;\n"
         "    return object(t) && object(h) ? new OP(t, new Forward(h)) : new OP(t, h);\n"
         "  }}), forwarding];\n"
         "};\n";
}

// The holder of a bounded built-in, as an expression of the wrapper
// program: from the global object `G`, or from Intl's object `I` for
// Intl's ("Intl.NumberFormat" -> I.NumberFormat), with ".prototype" when
// the method is on the prototype.
std::string holder_expression(const bounded_builtin& b) {
  std::string path = b.holder;
  std::string expression = of_intl(b) ? "I" + path.substr(4) : "G." + path;
  return b.on_prototype ? expression + ".prototype" : expression;
}

// The key of a bounded built-in as a member access: ".replace" or
// "[Symbol.replace]".
std::string member(const bounded_builtin& b) {
  const std::string key = builtin_name(b);
  return key[0] == '[' ? key : "." + key;
}

// The wrapper program: a function of (measure, count, help, G, keys, hold), G
// being the context's global object, that takes out of the context what is
// to go (kRemovedGlobals and Symbol's kRemovedSymbolMethods), puts the
// bounded built-ins other than Intl's in place of the originals and returns
// [intl, stringify, accessors, cons, proxies, probe]: a function of Intl's object
// that takes out kRemovedIntlMembers and puts Intl's bounded built-ins in place (the
// global Intl's getter calls it), [the bounded JSON.stringify, its
// original] (undefined without one), the original accessors of
// kRegExpAccessors (each the getter that RegExp.prototype's chain holds
// for the name, or undefined) followed by the methods of
// kWrapperConversions and the originals of original_after_accessors, a
// function of console's object that
// takes out kRemovedConsoleMethods (the global console's getter calls it),
// and the function that makes the context's Proxy (the global Proxy's
// getter calls it, see proxy_program_text; undefined without Proxy),
// and a function of concat's index that says whether the guard of concat's
// native step works with this V8 (undefined without concat).
//
// The strict methods are the methods of classes (a class makes its
// methods in one step; methods, unlike functions, are no constructors and
// have no prototype, as built-in methods).  The original of built-in n is
// o[n] (a list as long as the table, so that no element is a hole that the
// chain could answer for); one that this V8 does not have is left out.
// Intl's constructors are strict functions that construct the original
// with the new.target they were given (or call it, when called without
// new) and hand the object made to hold, which charges it for its life
// (so do Locale's maximize and minimize, see kIntlCharges); they take over
// the original's prototype (read-only, as a built-in constructor's), whose
// "constructor" is now the function, and its bounded statics, which are all
// it has besides its length, name and prototype (one that a newer V8 adds
// is not carried over, and so not reachable).
//
// The program runs with the context, before the grammar's code: what it
// reads of the context then (the functions flat's walk and the adoption of
// constructors use) are the originals.  Intl's are put in place later, on
// the first read of the global Intl, from Intl's own objects, which no
// code could reach before.
// The place of concat in kBoundedBuiltins.
size_t concat_index() {
  for (size_t i = 0; i < kBoundedCount; ++i)
    if (kBoundedBuiltins[i].flags & kConcatenating) return i;
  return 0;
}

std::string wrapper_program_text() {
  const size_t concat_at = concat_index();
  std::vector<std::string> classes[2] = {
      std::vector<std::string>(static_cast<size_t>(wrapper_class_count[0])),
      std::vector<std::string>(static_cast<size_t>(wrapper_class_count[1]))};
  std::string installs[2];
  std::string holders[2];  // the holder expression last given to h
  std::string constructors;
  std::string stringify = "undefined";
  const std::string unmeasured_search = count_text(longest_unmeasured_search());
  std::string originals;  // the constants of the hot originals
  for (size_t i = 0; i < kBoundedCount; ++i) {
    const bounded_builtin& b = kBoundedBuiltins[i];
    const std::string key = builtin_name(b);
    const std::string access = member(b);
    const std::string holder = holder_expression(b);
    std::string params;
    for (int p = 0; p < b.length; ++p) params += (p ? ", p" : "p") + std::to_string(p);
    const std::string n = std::to_string(i);
    // The searches that grammar code calls most name their original by a
    // constant of the program, read before the grammar's code runs: V8
    // then calls it as directly as the script would (through o[n], a call
    // costs some 25 ns more).
    const bool hot = b.flags == kPhrase || ((b.flags & kAtom) && !(b.flags & kFirstText));
    const std::string original = hot ? "q" + n : "o[" + n + "]";
    if (hot) originals += "const q" + n + " = " + holder + access + ";\n";
    const int group = of_intl(b) ? 1 : 0;
    // The declared parameters are the first arguments (in strict code
    // neither follows changes to the other): handed over as such, they
    // spare reading them from the arguments object.
    const std::string reads =
        reads_arguments(b) ? ", arguments, arguments.length" + (params.empty() ? "" : ", " + params)
                           : "";
    if (b.flags & kConstructor) {
      // (Intl's all: read once and put in place only where the holder
      // still has the original, as Intl's methods below.)  Its statics: the
      // bounded built-ins held by the original, in place there already.
      std::string statics;
      const std::string path = b.holder + std::string(".") + b.name;
      for (size_t j = 0; j < i; ++j) {
        const bounded_builtin& s = kBoundedBuiltins[j];
        if (s.on_prototype || path != s.holder) continue;
        statics += "    if (typeof o[" + std::to_string(j) + "] === 'function') defineProperty(k, '" +
                   s.name + "', {__proto__: null, value: " + original + "." + s.name +
                   ", writable: true, enumerable: false, configurable: true});\n";
      }
      constructors += "  if (" + original + " === null) " + original + " = " + holder + access +
                      ";\n  if (typeof " + original + " === 'function' && " + holder + access +
                      " === " + original + ") {\n    const k = function " + key + "(" + params +
                      ") { const c = measure(" + n + ", this" + reads +
                      "); const a = c === undefined ? arguments : " +
                      "c[1] === undefined ? arguments : c[1]; " +
                      "const r = new.target === undefined ? apply(" + original + ", this, a) : " +
                      "construct(" + original + ", a, new.target); hold(" + n +
                      ", r); return r; };\n    adopt(" + original +
                      ", k);\n" + statics + "    " + holder + access + " = k;\n  }\n";
      continue;
    }
    // The method's place: a static or an instance method of class c.
    const std::string made = (wrapper_instance[i] ? "P" : "C") + std::to_string(wrapper_class[i]);
    if (holder != holders[group]) {
      holders[group] = holder;
      installs[group] += "  h = " + holders[group] + ";\n";
    }
    // A method keyed by a symbol is made under the text of its name, so
    // that no class has a computed key (which V8 makes slowly, in a
    // dictionary); the name it is given is the same.
    const bool by_symbol = key[0] == '[';
    const std::string method = by_symbol ? "['" + key + "']" : access;
    // Intl's are put in place by a getter that runs again on the next read
    // when a stack overflow stopped it partway: the original is read once,
    // and a holder that already has its method keeps it (a second one
    // would call the first as its original, and so itself, without end).
    if (group == 1)
      installs[group] += "  if (" + original + " === null) " + original + " = h" + access +
                         "; if (typeof " + original + " === 'function' && h" + access + " === " +
                         original + ") h" + access + " = " + made + method + ";\n";
    else
      installs[group] += "  if (typeof (o[" + n + "] = h" + access + ") === 'function') h" +
                         access + " = " + made + method + ";\n";
    std::string& text = classes[group][static_cast<size_t>(wrapper_class[i])];
    const std::string head = (wrapper_instance[i] ? "  " : "  static ") +
                             (by_symbol ? "'" + key + "'" : key) + "(" + params + ") {";
    if (b.flags & kFlattening) {
      // The measure says when the script is to walk a plain array (see
      // flatWalk below); what it cannot read, or too many elements, it
      // hands to the native walk, which throws the refusal.
      text += head + " const c = measure(" + n + ", this" + reads +
              "); if (c !== undefined && c.length === 4) return flatSteps(" + n + ", this, c[2]); " +
              "if (c !== undefined && c.length === 3) { const t = flatWalk(" + n +
              ", this, this.length, c[2], this.length, 0); if ((t < 0 || t > " +
              std::to_string(kScriptBuiltinLimit) + ") && help(" + n + ", 1, this, c[2]) === true) " +
              "return flatSteps(" + n + ", this, c[2]); " +
              "return apply(" + original + ", this, c[1] === undefined ? arguments : c[1]); } " +
              "return c === undefined ? apply(" + original + ", this, arguments) : apply(" +
              original + ", c[0], c[1] === undefined ? arguments : c[1]); }\n";
      continue;
    }
    if (b.flags & kReplacerList) {
      // Measured only beside a second argument that is an object (the
      // engine stringifies every answer with one argument).
      text += head + " if (arguments.length > 1 && typeof p1 === 'object' && p1 !== null) measure(" +
              n + ", this" + reads + "); return apply(" + original + ", this, arguments); }\n";
      stringify = "typeof " + original + " === 'function' ? [" + made + access + ", " + original +
                  "] : undefined";
      continue;
    }
    if (b.flags & kHeldResult) {
      // Nothing to measure: the result is charged.
      text += head + " const r = apply(" + original + ", this, arguments); hold(" + n +
              ", r); return r; }\n";
      continue;
    }
    if (b.flags & kConcatenating) {
      // The measure refuses what is too long and opens the guard; the
      // original then runs with no script code (V8 throws kGuardText where
      // it would run some, before it does), or the call is made again by
      // concatAgain.  The guard is closed right after the original, on
      // every way out (help()).  Two more parameters with defaults (the
      // method's length stays 1) hand the first three items over without
      // reading the arguments object.
      const std::string call = "measure(" + n + ", this, arguments, arguments.length, p0, p1, p2)";
      text += std::string(wrapper_instance[i] ? "  " : "  static ") + key +
              "(p0, p1 = undefined, p2 = undefined) { if (" + call + " === undefined) { let r; " +
              "try { r = apply(" + original + ", this, arguments); } catch (e) { help(); " +
              "if (e !== '" + kGuardText + "') throw e; return concatAgain(" + n +
              ", this, arguments); } help(); return r; } return concatAgain(" + n +
              ", this, arguments); }\n";
      continue;
    }
    if ((b.flags & kObjectThis) &&
        ((b.flags & kReplacing) || std::strcmp(b.name, "@@split") == 0)) {
      // The measure's way (see measure_call): the original under the guard,
      // or with a stand-in of the expression (see exec_program_text).
      const std::string stand_in = "standIn(" + n + ", t, a)";
      text += head + " const c = measure(" + n + ", this" + reads +
              "); if (c !== undefined && c.length === 1) return c[0]; " +
              "const t = c === undefined ? this : c[0], a = c === undefined || c[1] === undefined ? " +
              "arguments : c[1]; if (c !== undefined && c.length === 3) return " + stand_in +
              "; let r; try { r = apply(" + original + ", t, a); } catch (e) { help(); " +
              "if (e !== '" + kGuardText + "') throw e; return " + stand_in + "; } " +
              "help(); return r; }\n";
      continue;
    }
    if (b.flags & kMappedLists) {
      // The receiver is measured; a callback is called through one that
      // counts the elements of what it returns (flatMap calls it with
      // its thisArg, handed on as given).
      text += head + " measure(" + n + ", this); if (typeof p0 !== 'function') " +
              "return apply(" + original + ", this, arguments); let t = 0; " +
              "const f = function (v, k, a) { const r = apply(p0, this, arguments); t = count(" +
              n + ", r, t); return r; }; return apply(" + original +
              ", this, [f, arguments[1]]); }\n";
      continue;
    }
    if (b.flags & kTextOrder) {
      // Without a compare function V8 compares two elements' texts in
      // one native step, up to their whole length, and the comparisons
      // of a long list of long strings that share their beginnings take
      // seconds (2^16 slices of one string sharing 512 Ki characters:
      // 9.8 s); compared by textOrder, a function of script code, they
      // are steps that the time limit stops, in the same order, with the
      // same conversions (ToString of each element at each comparison).
      text += head + " measure(" + n + ", this); return apply(" + original +
              ", this, p0 === undefined ? textOrder : arguments); }\n";
      continue;
    }
    if (b.flags & kSameStrings) {
      // Measured with its arguments only when it looks for a string that
      // could pass the bound in a list within kScriptBuiltinLimit; past
      // the bound the script counts the elements compared with it (see
      // sameWalk below).
      text += head + " const c = typeof p0 === 'string' && p0.length > " +
              std::to_string(kScriptSearchLimit / kScriptBuiltinLimit) + " ? measure(" + n +
              ", this" + reads +
              ") : measure(" + n + ", this); if (c !== undefined) help(" + n +
              ", 5, sameWalk(" + n + ", this, c[0], c[1]), c[0]); return apply(" + original +
              ", this, arguments); }\n";
      continue;
    }
    // A search of a text that V8's skip tables cover whole (or by a
    // regular expression in a text too short for any search to pass
    // kScriptSearchLimit) calls the original straight away.  (Reading
    // `this` here would cost the call some ten times what the wrapper
    // costs otherwise: V8 then no longer hands the arguments on as they
    // came.)
    std::string shortcut;
    if (b.flags == kPhrase)
      shortcut = " if (typeof p0 === 'string' && p0.length <= " +
                 std::to_string(kScriptSearchTableLength) + ") return apply(" + original +
                 ", this, arguments);";
    else if ((b.flags & kAtom) && !(b.flags & kFirstText))
      shortcut = " if (typeof p0 === 'string' && p0.length <= " + unmeasured_search +
                 ") return apply(" + original + ", this, arguments);";
    text += head + shortcut + " const c = measure(" + n + ", this" + reads +
            "); return c === undefined ? apply(" + original +
            ", this, arguments) : c.length === 1 ? c[0] : apply(" + original +
            ", c[0], c[1] === undefined ? arguments : c[1]); }\n";
  }
  // flatWalk counts the elements flat visits in a plain array `list` of
  // `len` elements below the top (`total` so far), reading each element's
  // descriptor by the context's original functions (an element that is a
  // hole is looked up along the list's chain, free of proxies); -1 when it
  // meets what the native walk is to read: an accessor, a nested list
  // that is or leads to a proxy, a nesting deeper than 256 lists.
  const std::string walk =
      "const flatWalk = function (n, list, len, depth, total, level) {\n"
      "  if (level > 256) return -1;\n"
      "  for (let i = 0; i < len; i++) {\n"
      "    let d = gopd(list, i);\n"
      "    for (let p = list; d === undefined && (p = getProto(p)) !== null;) d = gopd(p, i);\n"
      "    if (d === undefined) continue;\n"
      "    if (!hasOwn(d, 'value')) return -1;\n"
      "    const v = d.value;\n"
      "    if (typeof v !== 'object' || v === null || !isArray(v)) continue;\n"
      "    if (!help(n, 0, v)) return -1;\n"
      "    const m = v.length;\n"
      "    total += m;\n"
      "    if (total > " + std::to_string(kScriptBuiltinLimit) + ") return total;\n"
      "    if (depth > 1 && m > 0) {\n"
      "      total = flatWalk(n, v, m, depth - 1, total, level + 1);\n"
      "      if (total < 0 || total > " + std::to_string(kScriptBuiltinLimit) + ") return total;\n"
      "    } else {\n"
      "      for (let j = 0; j < m; j++) {\n"
      "        let e = gopd(v, j);\n"
      "        for (let p = v; e === undefined && (p = getProto(p)) !== null;) e = gopd(p, j);\n"
      "        if (e !== undefined && !hasOwn(e, 'value')) return -1;\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "  return total;\n"
      "};\n";
  // sameWalk counts the elements of `list` (of `len` elements) that are
  // strings of m units, reading each element's descriptor by the context's
  // original functions (a hole is looked up along the list's chain); an
  // accessor is a step of script code, and not counted.  A list that is or
  // leads to a proxy counts every element.
  const std::string same_walk =
      "const sameWalk = function (n, list, m, len) {\n"
      "  if (!help(n, 0, list)) return len;\n"
      "  let count = 0;\n"
      "  for (let i = 0; i < len; i++) {\n"
      "    let d = gopd(list, i);\n"
      "    for (let p = list; d === undefined && (p = getProto(p)) !== null;) d = gopd(p, i);\n"
      "    if (d === undefined || !hasOwn(d, 'value')) continue;\n"
      "    const v = d.value;\n"
      "    if (typeof v === 'string' && v.length === m) count++;\n"
      "  }\n"
      "  return count;\n"
      "};\n";
  // textOrder: the argument list of a sort without a compare function.
  // A template literal converts as ToString does (a symbol throws the same
  // TypeError), and undefined and holes never reach the function.
  const std::string text_order =
      "const textOrder = [function (x, y) {\n"
      "  const a = `${x}`, b = `${y}`;\n"
      "  return a < b ? -1 : a > b ? 1 : 0;\n"
      "}];\n";
  // concat, when V8's own would run script code.  concatAgain first reads
  // the species as ArraySpeciesCreate does (the blocked try read nothing
  // that script code could see: it stopped before the first getter, trap or
  // constructor).  A species that is the context's Array (or none) makes a
  // plain array: V8 is tried again, under the guard, given a receiver of
  // its own whose species it reads without script code (concatZ, an empty
  // list with no prototype, spread to nothing) and the items after it, the
  // receiver first as an object.  Otherwise, or when V8 would still run
  // script code, concatSteps walks the items as the language's algorithm
  // does: IsConcatSpreadable, the length as ToLength makes it, HasProperty
  // and Get of each index below it, CreateDataPropertyOrThrow of each
  // element found (holes stay holes), the TypeError past 2^53 - 1, the
  // Set of "length"; each a step of script code, and the result refused
  // once it would pass kScriptBuiltinLimit (the lengths are read as it
  // goes, so nothing measured before can have grown).
  const std::string limit_text = std::to_string(kScriptBuiltinLimit);
  const std::string concat_steps =
      "let concatZ;\n"
      "const arraySpecies = function (n, O) {\n"
      "  if (!isArray(O)) return undefined;\n"
      "  let C = O.constructor;\n"
      "  if (help(n, 2, C) === 2) throw new TypeErr(\"Cannot perform 'undefined' on a proxy that has been revoked\");\n"
      "  if ((typeof C === 'object' && C !== null) || typeof C === 'function') {\n"
      "    C = C[speciesKey];\n"
      "    if (C === null) C = undefined;\n"
      "  }\n"
      "  if (C === undefined || C === OArray) return undefined;\n"
      "  if (help(n, 2, C) === 0) throw new TypeErr('object.constructor[Symbol.species] is not a constructor');\n"
      "  return C;\n"
      "};\n"
      "const concatSteps = function (O, items, C) {\n"
      "  const A = C === undefined ? [] : construct(C, [0]);\n"
      "  const count = items.length;\n"
      "  let n = 0;\n"
      "  for (let i = -1; i < count; i++) {\n"
      "    const E = i < 0 ? O : items[i];\n"
      "    let spreadable = false;\n"
      "    if ((typeof E === 'object' && E !== null) || typeof E === 'function') {\n"
      "      const s = E[spreadKey];\n"
      "      spreadable = s !== undefined ? !!s : isArray(E);\n"
      "    }\n"
      "    if (spreadable) {\n"
      "      let len = +E.length;\n"
      "      len = len > 0 ? (len < 9007199254740991 ? floor(len) : 9007199254740991) : 0;\n"
      "      if (n + len > 9007199254740991) throw new TypeErr('Invalid array length');\n"
      "      if (n + len > " + limit_text + ") throw new RangeErr('concat: longer than the limit of " +
      limit_text + " elements in a grammar\\'s script');\n"
      "      for (let k = 0; k < len; k++, n++)\n"
      "        if (k in E) defineProperty(A, n, {__proto__: null, value: E[k], writable: true, "
      "enumerable: true, configurable: true});\n"
      "    } else {\n"
      "      if (n >= 9007199254740991) throw new TypeErr('Invalid array length');\n"
      "      if (n >= " + limit_text + ") throw new RangeErr('concat: longer than the limit of " +
      limit_text + " elements in a grammar\\'s script');\n"
      "      defineProperty(A, n, {__proto__: null, value: E, writable: true, enumerable: true, "
      "configurable: true});\n"
      "      n++;\n"
      "    }\n"
      "  }\n"
      "  A.length = n;\n"
      "  return A;\n"
      "};\n"
      "const concatAgain = function (n, O, items) {\n"
      "  const E = toObject(O);\n"
      "  const C = arraySpecies(n, E);\n"
      "  if (C !== undefined) return concatSteps(E, items, C);\n"
      "  if (concatZ === undefined) concatZ = setProto([], null);\n"
      "  const count = items.length, list = setProto([E], null);\n"
      "  for (let i = 0; i < count; i++) list[i + 1] = items[i];\n"
      "  if (measure(n, concatZ, list, count + 1) !== undefined) return concatSteps(E, items, undefined);\n"
      "  let r;\n"
      "  try { r = apply(o[n], concatZ, list); } catch (e) { help(); if (e !== '" + kGuardText +
      "') throw e; return concatSteps(E, items, undefined); }\n"
      "  help();\n"
      "  return r;\n"
      "};\n";
  // RegExp's replace and split when V8 could call an exec of script code
  // (the guard threw, see measure_call), whose result V8 walks in one
  // native step: replace reads every capture of every result (to its
  // "length") and builds the string from them, split copies every capture
  // into its list.  A result's length is read by V8 when it walks it, long
  // after exec returned (a global replace collects every result first, and
  // script code runs in between: other calls of exec, the replacement
  // function), so it is measured where V8 reads it.
  //
  // standIn calls the original with a stand-in of the receiver, a proxy
  // whose target is an empty object (so that no invariant of the
  // receiver's own properties binds what it answers): every read and write
  // of V8's is made on the receiver itself, as V8 would make it (getters
  // and setters see the receiver as this), except exec, read once as V8
  // reads it, which is handed to V8 as a function that calls it with the
  // receiver as this (an exec that is no function: the original, as V8
  // calls it) and gives V8 a stand-in of its result.  The stand-in of a
  // result reads the result's properties where V8 reads them, and converts
  // "length" to a number as V8 does right after (a getter or a conversion
  // runs once, when V8 would run it): past kScriptBuiltinLimit captures it
  // is refused.  For a replacement text it also converts the captures and
  // "index" as V8 does right after reading them, and counts, where V8
  // reads "groups" (right before it substitutes), what the substitution
  // can add: the text's length and, for each $ pattern that copies a
  // piece, the longest piece (a capture, the match, or the string before
  // or after it); the groups are handed on behind a stand-in that counts
  // each group it gives.  Past kScriptReplaceResultLimit, with the string
  // itself, the call is refused; so is one whose "$<" patterns V8 would
  // read for more than kScriptReplaceLimit units over all results with
  // groups (see named_scan).  split's stand-in reads the receiver's
  // constructor as V8 does and answers with an object whose Symbol.species
  // reads the species as V8 would (a getter of the grammar's runs once,
  // then), and gives V8, for a constructor, one that constructs it with
  // the receiver itself and its new.target, and answers a stand-in of the
  // new expression (whose exec is handed on as the receiver's).  The
  // handlers are shared by the stand-ins of a call, each holding what it
  // stands for in the empty object it targets.
  const std::string result_limit = std::to_string(kScriptReplaceResultLimit);
  const std::string product_limit = std::to_string(kScriptReplaceLimit);
  size_t split_index = 0;
  for (size_t i = 0; i < kBoundedCount; ++i)
    if ((kBoundedBuiltins[i].flags & kObjectThis) && std::strcmp(kBoundedBuiltins[i].name, "@@split") == 0)
      split_index = i;
  const std::string regexp_steps =
      "const RegExpOriginal = RegExp;\n"
      "const standIn = function (n, rx, a) {\n"
      "  const splitting = n === " + std::to_string(split_index) + ", original = o[n], "
      "name = splitting ? '[Symbol.split]' : '[Symbol.replace]';\n"
      "  const refuse = function (what) {\n"
      "    throw new RangeErr(name + ': ' + what + \" in a grammar's script\");\n"
      "  };\n"
      "  const measured = function (v) {\n"
      "    const m = +v;\n"
      "    if (m > " + limit_text + ") refuse('longer than the limit of " + limit_text + " elements');\n"
      "    return m;\n"
      "  };\n"
      "  let result;\n"
      "  if (splitting || (a.length > 1 && typeof a[1] === 'function')) {\n"
      "    result = {__proto__: null, get(t, k) { const v = t.r[k]; "
      "return k === 'length' ? measured(v) : v; }};\n"
      "  } else {\n"
      "    const text = help(n, 4, a.length > 0 ? a[0] : undefined, a.length > 1 ? a[1] : undefined);\n"
      "    let total = text[2], scanned = 0;\n"
      "    const count = function (more) {\n"
      "      total += more;\n"
      "      if (total > " + result_limit + ") refuse('the replacements could make a result of ' + "
      "total + ' characters, over the limit of " + result_limit + " (kScriptReplaceResultLimit)');\n"
      "    };\n"
      "    const groups = {__proto__: null, get(t, k) { const x = t.r[k]; "
      "if (x === undefined) return x; const s = `${x}`; count(s.length); return s; }};\n"
      "    result = {__proto__: null, get(t, k) {\n"
      "      const v = t.r[k];\n"
      "      if (k === 'length') return measured(v);\n"
      "      if (k === 'index') return +v;\n"
      "      if (k === 'groups') {\n"
      "        count(text[0] + text[1] * (t.m > text[2] ? t.m : text[2]));\n"
      "        if (v !== undefined && (scanned += text[3]) > " + product_limit + ") "
      "refuse(\"the replacement's $< patterns could be read for \" + scanned + "
      "' characters, over the limit of " + product_limit + " (kScriptReplaceLimit)');\n"
      "        return v === undefined || v === null ? v : "
      "new OProxy({__proto__: null, r: toObject(v)}, groups);\n"
      "      }\n"
      "      if (v === undefined || typeof k !== 'string') return v;\n"
      "      const s = `${v}`;\n"
      "      if (s.length > t.m) t.m = s.length;\n"
      "      return s;\n"
      "    }};\n"
      "  }\n"
      "  const exec = function (real, e) {\n"
      "    const f = typeof e === 'function' ? e : regexpExec;\n"
      "    return function (s) {\n"
      "      const r = apply(f, real, arguments);\n"
      "      return (typeof r === 'object' && r !== null) || typeof r === 'function' ? "
      "new OProxy({__proto__: null, r: r, m: 0}, result) : r;\n"
      "    };\n"
      "  };\n"
      "  const forwarding = function (constructing) {\n"
      "    return {__proto__: null,\n"
      "      get(t, k) { const real = t.r; return k === 'exec' ? exec(real, real.exec) : "
      "constructing && k === 'constructor' ? speciesOf(real, real.constructor) : real[k]; },\n"
      "      set(t, k, v) { t.r[k] = v; return true; },\n"
      "    };\n"
      "  };\n"
      "  const received = forwarding(splitting), made = forwarding(false);\n"
      "  const maker = function (real, S) {\n"
      "    return function (p, f) { return new OProxy({__proto__: null, r: construct(S, [real, f], S)}, made); };\n"
      "  };\n"
      "  const speciesOf = function (real, C) {\n"
      "    if (C === undefined) return {__proto__: null, [speciesKey]: maker(real, RegExpOriginal)};\n"
      "    if ((typeof C !== 'object' || C === null) && typeof C !== 'function') return C;\n"
      "    return {__proto__: null, get [speciesKey]() { const S = C[speciesKey]; "
      "return S === undefined || S === null ? maker(real, RegExpOriginal) : "
      "help(n, 2, S) !== 0 ? maker(real, S) : S; }};\n"
      "  };\n"
      "  return apply(original, new OProxy({__proto__: null, r: rx}, received), a);\n"
      "};\n";
  // flat as the language's algorithm makes it, after the length and the
  // depth that the measure read: ArraySpeciesCreate, then FlattenIntoArray
  // (HasProperty and Get of each index, IsArray of each element above the
  // depth, the length of each list flattened as it comes to it,
  // CreateDataPropertyOrThrow of each element put), refused once the
  // result would pass kScriptBuiltinLimit.
  const std::string flat_steps =
      "const flatRefusal = 'flat: longer than the limit of " + limit_text +
      " elements in a grammar\\'s script';\n"
      "const flattenInto = function (A, source, sourceLen, start, depth, visited) {\n"
      "  let t = start;\n"
      "  for (let i = 0; i < sourceLen; i++) {\n"
      "    if (!(i in source)) continue;\n"
      "    const element = source[i];\n"
      "    if (depth > 0 && isArray(element)) {\n"
      "      let len = +element.length;\n"
      "      len = len > 0 ? (len < 9007199254740991 ? floor(len) : 9007199254740991) : 0;\n"
      "      if ((visited[0] += len) > " + limit_text + ") throw new RangeErr(flatRefusal);\n"
      "      t = flattenInto(A, element, len, t, depth - 1, visited);\n"
      "    } else {\n"
      "      defineProperty(A, t, {__proto__: null, value: element, writable: true, "
      "enumerable: true, configurable: true});\n"
      "      t++;\n"
      "    }\n"
      "  }\n"
      "  return t;\n"
      "};\n"
      "const flatSteps = function (n, T, depth) {\n"
      "  const O = toObject(T);\n"
      "  let len = +O.length;\n"
      "  len = len > 0 ? (len < 9007199254740991 ? floor(len) : 9007199254740991) : 0;\n"
      "  const C = arraySpecies(n, O);\n"
      "  const A = C === undefined ? [] : construct(C, [0]);\n"
      "  flattenInto(A, O, len, 0, depth, [len]);\n"
      "  return A;\n"
      "};\n";
  // Whether V8 throws kGuardText from concat, under the guard, before a
  // getter of an element runs (tried once, on the first context).
  const std::string guard_probe =
      std::string("const guardProbe = function (n) {\n")+
      "  let ran = false, blocked = false;\n"
      "  const g = [];\n"
      "  defineProperty(g, 0, {__proto__: null, get: function () { ran = true; return 0; }, "
      "enumerable: true, configurable: true});\n"
      "  const list = [g];\n"
      "  if (measure(n, [], list, 1) !== undefined) return false;\n"
      "  try { apply(o[n], [], list); } catch (e) { blocked = e === '" + kGuardText + "'; }\n"
      "  help();\n"
      "  return blocked && !ran;\n"
      "};\n";
  // A descriptor with no prototype: nothing the grammar's code put on
  // Object.prototype is read as part of it.
  const std::string adopt =
      "const adopt = function (original, k) {\n"
      "  const shared = original.prototype;\n"
      "  defineProperty(k, 'prototype', {__proto__: null, value: shared, writable: false, "
      "enumerable: false, configurable: false});\n"
      "  shared.constructor = k;\n"
      "};\n";
  auto class_list = [](const std::vector<std::string>& texts) {
    std::string list;
    for (size_t c = 0; c < texts.size(); ++c)
      list += "  const C" + std::to_string(c) + " = class {\n" + texts[c] + "  }, P" +
              std::to_string(c) + " = C" + std::to_string(c) + ".prototype;\n";
    return list;
  };
  // What is taken out of the context, first; the members of Intl and of
  // console when the script first reads them (see bound_builtins).
  std::string removals;
  for (const char* name : kRemovedGlobals) removals += "delete G." + std::string(name) + ";\n";
  auto members = [](const char* holder, const auto& names) {
    std::string text;
    for (const char* name : names) text += " delete " + std::string(holder) + "." + name + ";";
    return text;
  };
  removals += "h = G.Symbol;\nif ((typeof h === 'object' || typeof h === 'function') && h !== null) {" +
              members("h", kRemovedSymbolMethods) + " }\n";
  std::string accessors;
  for (const char* name : kRegExpAccessors)
    accessors += std::string(accessors.empty() ? "" : ", ") + "RP.__lookupGetter__('" + name + "')";
  for (const wrapper_conversion& c : kWrapperConversions)
    accessors += std::string(", G.") + c.holder + ".prototype." + c.name;
  // After them, in the order of after_accessors.
  accessors += ", RP.exec, Array, Reflect.getOwnPropertyDescriptor(Array, Symbol.species).get, "
               "Symbol.species";
  accessors += ", undefined";  // Intl.Locale.prototype.toString, put there by intl
  accessors += ", reflectGet";  // kReflectGetOriginal
  // The originals' list is made whole at once, null in every place, from
  // a literal (a list with holes would look its missing elements up on
  // Array.prototype).  Array.prototype.fill would ask whether its receiver
  // is a prototype of any context, walking every context the isolate has
  // alive (some hundreds between two collections).
  std::string nulls;
  for (size_t i = 0; i < kBoundedCount; ++i) nulls += i ? ", null" : "null";
  return "(function (measure, count, help, G, keys, hold) {\n'use strict';\nlet h;\n" + removals +
         "const apply = Reflect.apply, construct = Reflect.construct, "
         "gopd = Reflect.getOwnPropertyDescriptor, hasOwn = Object.hasOwn, "
         "isArray = Array.isArray, getProto = Object.getPrototypeOf, "
         "defineProperty = Object.defineProperty, setProto = Object.setPrototypeOf, "
         "toObject = Object, floor = Math.floor, TypeErr = TypeError, RangeErr = RangeError, "
         "OArray = Array, speciesKey = Symbol.species, spreadKey = Symbol.isConcatSpreadable, "
         "OProxy = Proxy, reflectGet = Reflect.get;\n"
         "const RP = RegExp.prototype, regexpExec = RP.exec;\nconst accessors = [" + accessors + "];\n"
         "const o = [" + nulls + "];\n" + walk + same_walk + text_order + adopt + concat_steps + flat_steps + regexp_steps + guard_probe +
         "const intl = function (I) {\n " + members("I", kRemovedIntlMembers) + "\n" +
         "  if (accessors[" + std::to_string(kLocaleTagSlot) + "] === undefined && " +
         "typeof I.Locale === 'function') accessors[" + std::to_string(kLocaleTagSlot) +
         "] = I.Locale.prototype.toString;\n" +
         class_list(classes[1]) + "  let h;\n" + installs[1] + constructors +
         "  return I;\n};\n"
         "const cons = function (C) {\n " + members("C", kRemovedConsoleMethods) + "\n" +
         "  return C;\n};\n" + originals + class_list(classes[0]) + installs[0] +
         proxy_program_text() + "return [intl, " + stringify +
         ", accessors, cons, typeof OP === 'function' ? proxies : undefined, typeof o[" +
         std::to_string(concat_at) + "] === 'function' ? guardProbe : undefined];\n})";
}

// Keeps the isolate's own (internalized) strings of `texts` in `names`.
template <size_t kCount>
bool intern_names(v8::Isolate* isolate, const char* const (&texts)[kCount],
                  v8::Persistent<v8::String> (&names)[kCount]) {
  for (size_t i = 0; i < kCount; ++i) {
    v8::Local<v8::String> name;
    if (!v8::String::NewFromUtf8(isolate, texts[i], v8::NewStringType::kInternalized)
             .ToLocal(&name))
      return false;
    names[i].Reset(isolate, name);
  }
  return true;
}

// Keeps in `kept` the template of a native function of the wrapper
// program, of `length` parameters: no constructor, and no prototype.
void keep_native_template(v8::Isolate* isolate, v8::FunctionCallback callback, int length,
                          v8::Persistent<v8::FunctionTemplate>* kept) {
  v8::Local<v8::FunctionTemplate> made = v8::FunctionTemplate::New(
      isolate, callback, v8::Local<v8::Value>(), v8::Local<v8::Signature>(), length,
      v8::ConstructorBehavior::kThrow);
  made->RemovePrototype();
  kept->Reset(isolate, made);
}

// Makes the isolate's templates, keys and wrapper program, once.
bool make_bounded_templates(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  if (template_isolate == isolate) return true;
  release_script_templates();
  if (!intern_names(isolate, kCommonNameTexts, common_names) ||
      !intern_names(isolate, kRegExpAccessors, accessor_names) ||
      !intern_names(isolate, kOptionNames, option_names))
    return false;
  for (size_t i = 0; i < kBoundedCount; ++i) {
    const bounded_builtin& b = kBoundedBuiltins[i];
    if (b.protocol == nullptr) continue;
    v8::Local<v8::Name> key;
    if (!builtin_key(context, ("@@" + std::string(b.protocol)).c_str()).ToLocal(&key))
      return false;
    protocol_keys[i].Reset(isolate, key);
  }
  keep_native_template(isolate, measure_call, 3, &measure_template);
  keep_native_template(isolate, count_mapped, 3, &count_template);
  keep_native_template(isolate, flat_help, 3, &flat_help_template);
  keep_native_template(isolate, measure_trap_keys, 1, &trap_keys_template);
  keep_native_template(isolate, hold_result, 2, &hold_template);
  assign_wrapper_classes();
  v8::Local<v8::String> source;
  v8::Local<v8::String> origin;
  if (!v8::String::NewFromUtf8(isolate, wrapper_program_text().c_str()).ToLocal(&source) ||
      !v8::String::NewFromUtf8(isolate, "bounded built-ins").ToLocal(&origin))
    return false;
  v8::ScriptOrigin script_origin(isolate, origin);
  v8::ScriptCompiler::Source program(source, script_origin);
  v8::Local<v8::UnboundScript> compiled;
  if (!v8::ScriptCompiler::CompileUnboundScript(isolate, &program).ToLocal(&compiled))
    return false;
  wrapper_program.Reset(isolate, compiled);
  wrapper_program_id = compiled->GetId();
  template_isolate = isolate;
  return true;
}

// The embedder-data slot that holds the wrapper program's function that
// takes Intl's members out and puts Intl's bounded built-ins in place, for
// the getter of the global Intl.
constexpr int kIntlSlot = 2;

// The slot that holds [the bounded JSON.stringify, its original], for
// unbounded_stringify.
constexpr int kStringifySlot = 3;

// The slot that holds the wrapper program's function that takes console's
// members out, for the getter of the global console.
constexpr int kConsoleSlot = 4;

v8::Local<v8::Value> unbounded_stringify(v8::Local<v8::Context> context,
                                         v8::Local<v8::Value> stringify) {
  // (A context that was not prepared has no such slot; reading past the
  // slots is a fatal error of V8's.)
  if (context->GetNumberOfEmbedderDataFields() <= static_cast<uint32_t>(kStringifySlot))
    return stringify;
  v8::Local<v8::Value> slot = context->GetEmbedderData(kStringifySlot);
  v8::Local<v8::Value> wrapper;
  v8::Local<v8::Value> original;
  if (!slot->IsArray() || !slot.As<v8::Array>()->Get(context, 0).ToLocal(&wrapper) ||
      !wrapper->StrictEquals(stringify) || !slot.As<v8::Array>()->Get(context, 1).ToLocal(&original))
    return stringify;
  return original;
}

// The getter of a lazy global (Intl, console): the wrapper program's
// function in the embedder-data slot `slot` takes out the object's members
// that are to go and puts its bounded built-ins in place, then the getter
// gives the object, which takes the property's place (V8 replaces a lazy
// data property with the value its getter gives, on the first read).  The
// object is reachable by that global alone, so nothing sees it before.
void lazy_global(int slot, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Value> object = info.Data();
  // (Read from a context that was not prepared, the slot is not there, and
  // reading past the slots is a fatal error of V8's.)
  if (context->GetNumberOfEmbedderDataFields() <= static_cast<uint32_t>(slot)) return;
  v8::Local<v8::Value> maker = context->GetEmbedderData(slot);
  // Made from the context's own functions, held since before the
  // grammar's code ran; only a termination (or V8 out of memory) stops it,
  // and then the read fails with that.
  if (!object->IsObject() || !maker->IsFunction() ||
      maker.As<v8::Function>()->Call(context, v8::Undefined(isolate), 1, &object).IsEmpty())
    return;
  info.GetReturnValue().Set(object);
}

void lazy_intl(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  lazy_global(kIntlSlot, info);
}

void lazy_console(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  lazy_global(kConsoleSlot, info);
}

// The slot that holds the wrapper program's `proxies`, for the getter of
// the global Proxy.
constexpr int kProxySlot = 6;

// The getter of the global Proxy: the wrapper program's `proxies` makes
// the context's Proxy (in place of the original, which it wraps) and the
// prototype of the forwarding handlers, which kForwardingSlot then keeps
// for given_handler (no proxy of the grammar's has one before).
void lazy_proxy(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // (Read from a context that was not prepared, the slot is not there.)
  if (context->GetNumberOfEmbedderDataFields() <= static_cast<uint32_t>(kProxySlot)) return;
  v8::Local<v8::Value> maker = context->GetEmbedderData(kProxySlot);
  v8::Local<v8::Value> made;
  v8::Local<v8::Value> proxy;
  v8::Local<v8::Value> forwarding;
  // Only a termination, a stack overflow or V8 out of memory stops it, and
  // then the read fails with that (and runs it again the next time).
  if (!maker->IsFunction() ||
      !maker.As<v8::Function>()->Call(context, v8::Undefined(isolate), 0, nullptr).ToLocal(&made) ||
      !made->IsArray() || !made.As<v8::Array>()->Get(context, 0).ToLocal(&proxy) ||
      !made.As<v8::Array>()->Get(context, 1).ToLocal(&forwarding))
    return;
  context->SetEmbedderData(kForwardingSlot, forwarding);
  info.GetReturnValue().Set(proxy);
}

// Takes out of the context what is to go, and puts the bounded built-ins
// in place of the originals: Intl's, and what goes of Intl and of console,
// when the script first reads that global, the others now.  A built-in
// that this V8 does not have is left out.
bool bound_builtins(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  if (!make_bounded_templates(context)) return false;
  v8::Local<v8::Object> global = context->Global();
  v8::Local<v8::Function> measure;
  v8::Local<v8::Function> count;
  v8::Local<v8::Function> help;
  v8::Local<v8::Function> keys;
  v8::Local<v8::Function> hold;
  v8::Local<v8::Value> factory;
  v8::Local<v8::Value> made;
  v8::Local<v8::Value> stringify;
  v8::Local<v8::Value> accessors;
  if (!measure_template.Get(isolate)->GetFunction(context).ToLocal(&measure) ||
      !count_template.Get(isolate)->GetFunction(context).ToLocal(&count) ||
      !flat_help_template.Get(isolate)->GetFunction(context).ToLocal(&help) ||
      !trap_keys_template.Get(isolate)->GetFunction(context).ToLocal(&keys) ||
      !hold_template.Get(isolate)->GetFunction(context).ToLocal(&hold) ||
      !wrapper_program.Get(isolate)->BindToCurrentContext()->Run(context).ToLocal(&factory) ||
      !factory->IsFunction())
    return false;
  v8::Local<v8::Value> parts[6] = {measure, count, help, global, keys, hold};
  if (!factory.As<v8::Function>()->Call(context, v8::Undefined(isolate), 6, parts).ToLocal(&made) ||
      !made->IsArray() || !made.As<v8::Array>()->Get(context, 1).ToLocal(&stringify) ||
      !made.As<v8::Array>()->Get(context, 2).ToLocal(&accessors) || !accessors->IsArray())
    return false;
  context->SetEmbedderData(kOriginalsSlot, accessors);
  if (guard_works == guard_trial::kUntried) {
    // Tried once, before the grammar's code runs in any context.
    v8::Local<v8::Value> probe;
    v8::Local<v8::Value> works;
    v8::Local<v8::Value> index = v8::Integer::NewFromUnsigned(
        isolate, static_cast<uint32_t>(concat_index()));
    if (!made.As<v8::Array>()->Get(context, 5).ToLocal(&probe)) return false;
    const bool tried = probe->IsFunction() &&
                       probe.As<v8::Function>()->Call(context, v8::Undefined(isolate), 1, &index)
                           .ToLocal(&works);
    settle_native_guard();
    guard_works = tried && works->IsTrue() ? guard_trial::kWorks : guard_trial::kFails;
  }
  if (stringify->IsArray()) context->SetEmbedderData(kStringifySlot, stringify);
  // Intl's, console's and Proxy's attributes: writable, configurable, not
  // enumerable.  One that this V8 lacks, or that is no object, stays as
  // it is.
  const struct {
    common_name name;
    uint32_t maker;  // its place in the wrapper program's answer
    int slot;
    v8::AccessorNameGetterCallback getter;
  } lazy[] = {{kIntlName, 0, kIntlSlot, lazy_intl},
              {kConsoleName, 3, kConsoleSlot, lazy_console},
              {kProxyName, 4, kProxySlot, lazy_proxy}};
  for (const auto& global_name : lazy) {
    v8::Local<v8::String> name = common(isolate, global_name.name);
    v8::Local<v8::Value> object;
    v8::Local<v8::Value> maker;
    if (!global->Get(context, name).ToLocal(&object) ||
        !made.As<v8::Array>()->Get(context, global_name.maker).ToLocal(&maker) ||
        !maker->IsFunction())
      return false;
    if (!object->IsObject()) continue;
    context->SetEmbedderData(global_name.slot, maker);
    if (!global->SetLazyDataProperty(context, name, global_name.getter, object, v8::DontEnum)
             .FromMaybe(false))
      return false;
  }
  return true;
}

void remove_unsafe_builtins(v8::Local<v8::Context>& context) {
  if (!bound_builtins(context) || !take_out_unknown_builtins(context))
    throw rule_syntax_error(
        "js non recoverable error: the script's context could not be prepared");
}

}  // namespace module_internal

}  // namespace wexanlu
