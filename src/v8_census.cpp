// The census of a grammar script's context (see v8_census.h).
#include "v8_census.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "entry_point_support.h"
#include "wexanluapi/exceptions.h"
#include "wexanluapi/v8_engine.h"

namespace wexanlu {

namespace module_internal {

namespace {

// The class of a function of the context:
// - bounded: one of the bounded built-ins (kBoundedBuiltins in
//   v8_bounds.cpp), whose input is measured before it runs;
// - per step: each element or item it walks is a step of script code, which
//   the time limit stops (iterators driven by script, callbacks, promise
//   jobs, a walk that V8 interrupts);
// - small: its work is bounded by a limit of V8's own or by another bound,
//   which its reason names;
// - listed: a cost that the limits do not stop, measured in the README
//   ("What the limits do not stop").
// What is taken out of the context (kRemovedGlobals, kRemovedSymbolMethods,
// kRemovedConsoleMethods and kRemovedIntlMembers in v8_bounds.cpp) is not
// reachable and has no row.
//
// A cost common to every function below, and to syntax, is not counted
// against any of them: a string joined from parts (a rope, up to V8's
// maximum length of 2^29 - 24 characters, made in a few steps) is made flat
// in one native step the first time its characters are read, by charCodeAt
// as by s[0], o[s], s === t or +s: 1.9 s and 0.56 GB for 'a'.repeat(2**29 -
// 24).charCodeAt(5) in a grammar's context, 3.5 s and 1.1 GB two-byte (the
// README lists it: the row of a string made long by joining).  A reason's
// figures are those of the function's own work on a flat input.
enum census_class { kBounded, kPerStep, kSmall, kListed };
// Indexed by a census_class value, so the order of these four texts must follow the order of the
// enum's members: kBounded is 0 and gives "bounded", and kListed is 3 and gives "listed".
const char* const kClassNames[] = {"bounded", "per step", "small", "listed"};

// One row groups the functions of one holder that share a class and a reason. A holder may have
// several rows, as Object does. census_names splits `names` into one full name per key and maps
// each to the row's index.
struct census_row {
  const char* holder;  // the name of the object that holds the functions,
                       // "" for the globals and the %roots%
  census_class cls;
  // The functions' keys, separated by blanks: `key` names holder.key,
  // `[Symbol.x]` holder[Symbol.x], `get:key` and `set:key` the getter and
  // setter of holder.key.
  const char* names;
  // Handed unchanged to scripts by builtin_census as the "reason" of every function named in the
  // row. Most rows point to one of the shared texts below instead of a literal.
  const char* reason;
};

// Reasons shared by many rows.
const char kConstant[] = "constant work";
// The reason of every kBounded row that adds nothing beyond the pointer to kBoundedBuiltins.
const char kBoundedReason[] =
    "measured before it runs (kBoundedBuiltins, v8_bounds.cpp)";
// Used where the work grows only with the number of arguments passed, such as Array.of,
// Math.hypot, Function.prototype.call and push.
const char kArguments[] = "its items are its arguments: the argument count V8 accepts";
const char kOneNumber[] =
    "converts its arguments to numbers and works on them in constant time";
const char kOneText[] =
    "one pass over a string of at most V8's maximum length (2^29 - 24 characters) "
    "and the 256 MiB heap budget (parseFloat of 2^29 - 24 digits: 0.6 s)";
const char kKey[] =
    "looks up one property key (a string key is read once, see the note on "
    "ropes above)";
const char kRope[] =
    "joins strings without copying them: a result longer than V8's maximum "
    "length throws first";
// Shared by the `next` of the array, string, map and set iterator prototypes.
const char kIterator[] = "one element a call, each call a step of script code";
const char kResumes[] = "resumes script code: a step of script code";
const char kCallbacks[] = "calls script code for each element: a step each";
const char kJobs[] =
    "queues promise jobs, each a step of script code run under the time limit";
// Shared by the constructors and Promise combinators that take an iterable.
const char kInterrupted[] =
    "walks its iterable by the iterator protocol, which V8 interrupts for the "
    "time limit (a list of 2^32 - 1 holes was stopped at 1 s)";
const char kBigInt[] =
    "V8's BigInt code stops at a termination (the digits of a number of 2^27 "
    "bits were stopped at the time limit) and makes at most 2^30 bits";
// Used for the constructors of generator, async generator and async functions, which compile
// source text as Function does.
const char kCompiles[] =
    "compiles its source as Function does (README: the row of eval)";
const char kPrototypeChain[] = "walks a prototype chain, one link a step of script code";
const char kObjectWalk[] =
    "walks the object's own properties, each made by a step of script code "
    "(Object.freeze of 2^23 elements: under 1 ms)";
const char kDescriptors[] =
    "defines every property its descriptor object lists in one native step, "
    "unmeasured as the keys of a plain object are: README (the row of "
    "Object.keys of a plain object)";
const char kIntlParsed[] =
    "works on a locale that Intl.Locale parsed (bounded) in constant work";
const char kFormatOne[] =
    "formats one value; a number given as a string of 2^28 digits: 0.36 s";
// Shared by [Symbol.iterator], [Symbol.asyncIterator] and the species getters of Map and Set,
// which hand back `this`.
const char kSpecies[] = "returns its receiver";
// Used both for the global Proxy and for Proxy.revocable, since both make a proxy the same way.
const char kProxyMaker[] =
    "makes a proxy in constant work; the list its handler's ownKeys trap returns is "
    "measured before V8 copies it (the wrapper program's Proxy, v8_bounds.cpp)";

// Every function a script can reach in a fresh context.  Names are the
// shortest ones from globalThis, breadth-first (see kWalker), or from the
// roots that only instances or syntax reach (%...%).  A function this V8
// lacks is simply not found.
const census_row kCensus[] = {
    // The globals.
    {"", kSmall, "Object Boolean WeakRef", kConstant},
    {"", kSmall, "Proxy", kProxyMaker},
    {"", kListed, "Function eval", "README: the row of eval"},
    {"", kListed, "RegExp", "README: the row of new RegExp"},
    {"", kBounded, "decodeURI decodeURIComponent encodeURI encodeURIComponent escape unescape",
     kBoundedReason},
    {"", kSmall, "Array",
     "a length alone makes a sparse array in constant work; otherwise its items "
     "are its arguments, as many as V8 accepts"},
    {"", kSmall, "Number parseFloat parseInt isFinite isNaN", kOneText},
    {"", kSmall, "String Symbol",
     "converts one value to a string; a BigInt's digits are made by V8's BigInt "
     "code, which stops at a termination"},
    {"", kSmall, "BigInt",
     "converts one value; a string of digits is read by V8's BigInt code, which "
     "stops at a termination (2^24 digits were stopped at the time limit)"},
    {"", kSmall, "Date",
     "one date, or one string parsed in one pass (2^28 characters: 0.18 s)"},
    {"", kPerStep, "Promise", "calls its executor: script code"},
    {"", kSmall, "Error EvalError RangeError ReferenceError SyntaxError TypeError URIError",
     "keeps its message as it is and records at most the frames on V8's stack"},
    {"", kPerStep, "AggregateError Map Set WeakMap WeakSet", kInterrupted},
    // Roots that only instances or syntax reach.
    {"", kSmall, "%ThrowTypeError%", "throws at once"},
    {"", kListed, "%GeneratorFunction% %AsyncGeneratorFunction% %AsyncFunction%", kCompiles},
    {"", kSmall, "%BoundFunction%",
     "calls its target with the bound arguments put first: as many as V8 accepts"},
    {"", kSmall,
     "%ProxyRevocationFunction% %GetCapabilitiesExecutor% %PromiseFinallyValueThunk% "
     "%PromiseFinallyThrower% %PromiseRejectFunction%",
     kConstant},
    {"", kPerStep,
     "%PromiseResolveFunction% %PromiseAllResolveElementFunction% "
     "%PromiseAllSettledResolveElementFunction% %PromiseAllSettledRejectElementFunction% "
     "%PromiseAnyRejectElementFunction%",
     kJobs},
    {"", kPerStep, "%ThenFinallyFunction% %CatchFinallyFunction%",
     "calls the script's onFinally: script code"},
    {"", kSmall, "%DateTimeFormatFunction%", "formats one date in constant work"},
    {"", kSmall, "%NumberFormatFunction%", kFormatOne},
    {"%IteratorPrototype%", kSmall, "[Symbol.iterator]", kSpecies},
    {"%AsyncIteratorPrototype%", kSmall, "[Symbol.asyncIterator]", kSpecies},
    {"%ArrayIteratorPrototype%", kPerStep, "next", kIterator},
    {"%StringIteratorPrototype%", kPerStep, "next", kIterator},
    {"%MapIteratorPrototype%", kPerStep, "next", kIterator},
    {"%SetIteratorPrototype%", kPerStep, "next", kIterator},
    {"%RegExpStringIteratorPrototype%", kPerStep, "next",
     "runs the expression once over the string that the bounded matchAll "
     "measured; V8 interrupts a regular expression for the time limit"},
    {"%GeneratorFunction.prototype.prototype%", kPerStep, "next return throw", kResumes},
    {"%AsyncGeneratorFunction.prototype.prototype%", kPerStep, "next return throw", kResumes},
    // Object.
    {"Object", kBounded,
     "assign getOwnPropertyDescriptors getOwnPropertyNames keys entries fromEntries values",
     kBoundedReason},
    {"Object", kSmall, "getOwnPropertyDescriptor hasOwn defineProperty", kKey},
    {"Object", kListed, "getOwnPropertySymbols",
     "lists an object's symbol keys in one native step, unmeasured as the keys "
     "of a plain object are: README (the row of Object.keys of a plain object)"},
    {"Object", kSmall, "is",
     "compares two values (two strings once each)"},
    {"Object", kSmall, "preventExtensions seal freeze isFrozen isSealed", kObjectWalk},
    {"Object", kListed, "create defineProperties", kDescriptors},
    {"Object", kSmall, "getPrototypeOf isExtensible", kConstant},
    {"Object", kSmall, "setPrototypeOf", kPrototypeChain},
    {"Function", kSmall, "prototype", "returns undefined"},
    {"Array", kSmall, "isArray get:[Symbol.species]", kConstant},
    {"Array", kBounded, "from", kBoundedReason},
    {"Array", kSmall, "of", kArguments},
    {"Number", kSmall, "isFinite isInteger isNaN isSafeInteger", kConstant},
    {"String", kSmall, "fromCharCode fromCodePoint",
     "its items are its arguments, as many as V8 accepts (2^20 given by apply "
     "overflow V8's stack: a RangeError)"},
    {"String", kBounded, "raw", kBoundedReason},
    {"Date", kSmall, "now UTC", kOneNumber},
    {"Date", kSmall, "parse", "one string parsed in one pass (2^28 characters: 0.18 s)"},
    {"Promise", kPerStep, "all allSettled any race", kInterrupted},
    {"Promise", kPerStep, "resolve", kJobs},
    {"Promise", kSmall, "reject get:[Symbol.species]", kConstant},
    {"RegExp", kSmall,
     "get:input set:input get:$_ set:$_ get:lastMatch set:lastMatch get:$& set:$& "
     "get:lastParen set:lastParen get:$+ set:$+ get:leftContext set:leftContext "
     "get:$` set:$` get:rightContext set:rightContext get:$' set:$' get:$1 set:$1 "
     "get:$2 set:$2 get:$3 set:$3 get:$4 set:$4 get:$5 set:$5 get:$6 set:$6 "
     "get:$7 set:$7 get:$8 set:$8 get:$9 set:$9 get:[Symbol.species]",
     "keeps or returns a slice of the last match's subject: constant work"},
    {"Error", kSmall, "captureStackTrace", "records at most the frames on V8's stack"},
    {"JSON", kBounded, "parse", kBoundedReason},
    {"JSON", kBounded, "stringify",
     "a list of keys is measured before it runs; the text it writes is not: "
     "README (the row of JSON.stringify)"},
    {"Math", kSmall,
     "abs acos acosh asin asinh atan atanh atan2 ceil cbrt expm1 clz32 cos cosh exp "
     "floor fround imul log log1p log2 log10 pow random round sign sin sinh sqrt "
     "tan tanh trunc",
     kOneNumber},
    {"Math", kSmall, "hypot max min", kArguments},
    {"Intl", kBounded, "getCanonicalLocales", kBoundedReason},
    {"Intl", kSmall, "supportedValuesOf", "one of a few fixed lists of ICU's"},
    {"Intl", kBounded,
     "DateTimeFormat NumberFormat PluralRules RelativeTimeFormat DisplayNames Locale",
     kBoundedReason},
    {"Map", kSmall, "get:[Symbol.species]", kSpecies},
    {"Set", kSmall, "get:[Symbol.species]", kSpecies},
    {"BigInt", kSmall, "asUintN asIntN", kBigInt},
    {"Proxy", kSmall, "revocable", kProxyMaker},
    {"Reflect", kBounded, "apply construct ownKeys", kBoundedReason},
    {"Reflect", kSmall, "defineProperty deleteProperty get getOwnPropertyDescriptor has set",
     kKey},
    {"Reflect", kSmall, "getPrototypeOf isExtensible preventExtensions", kConstant},
    {"Reflect", kSmall, "setPrototypeOf", kPrototypeChain},
    {"console", kSmall,
     "debug error info log warn dir dirxml table trace group groupCollapsed groupEnd "
     "clear assert",
     "the grammar's context is unknown to the inspector: the call returns without "
     "reading or keeping its arguments"},
    // Prototypes.
    {"Object.prototype", kSmall,
     "__defineGetter__ __defineSetter__ hasOwnProperty __lookupGetter__ "
     "__lookupSetter__ propertyIsEnumerable",
     kKey},
    {"Object.prototype", kSmall, "isPrototypeOf", kPrototypeChain},
    {"Object.prototype", kSmall, "toString valueOf get:__proto__ set:__proto__", kConstant},
    {"Object.prototype", kSmall, "toLocaleString", "calls the receiver's toString once"},
    {"Function.prototype", kBounded, "apply", kBoundedReason},
    {"Function.prototype", kSmall, "bind call", kArguments},
    {"Function.prototype", kSmall, "toString",
     "returns a slice of the script's source, not a copy"},
    {"Function.prototype", kSmall, "[Symbol.hasInstance]", kPrototypeChain},
    {"Array.prototype", kBounded,
     "concat copyWithin fill find findIndex findLast findLastIndex lastIndexOf "
     "reverse shift unshift slice splice includes indexOf forEach filter flat flatMap "
     "map every some reduce reduceRight toString toReversed toSpliced with",
     kBoundedReason},
    {"Array.prototype", kBounded, "sort toSorted",
     "measured before it runs; without a compare function it compares the "
     "elements' texts by a function of script code, a step each"},
    {"Array.prototype", kBounded, "join",
     "measured before it runs; the text it makes is listed in the README (the row "
     "of join)"},
    {"Array.prototype", kBounded, "toLocaleString",
     "measured before it runs; the native toLocaleString it calls for each "
     "element is listed in the README, and hands its locales to each element's "
     "(see Number.prototype.toLocaleString)"},
    {"Array.prototype", kSmall, "at pop", "reads one element: constant work"},
    {"Array.prototype", kSmall, "push", kArguments},
    {"Array.prototype", kSmall, "keys entries values", "makes an iterator: constant work"},
    {"Number.prototype", kSmall, "toExponential toFixed toPrecision toString valueOf",
     "one number: at most some 1,100 characters"},
    {"Number.prototype", kBounded, "toLocaleString", kBoundedReason},
    {"Boolean.prototype", kSmall, "toString valueOf", kConstant},
    {"String.prototype", kBounded,
     "lastIndexOf match matchAll normalize replace replaceAll search split "
     "toLowerCase toUpperCase",
     kBoundedReason},
    {"String.prototype", kBounded, "indexOf includes",
     "measured before it runs: a searched text longer than V8's skip tables "
     "cover is compared at every place it can start at (kScriptSearchLimit)"},
    {"String.prototype", kBounded, "localeCompare toLocaleLowerCase toLocaleUpperCase toWellFormed",
     kBoundedReason},
    {"String.prototype", kSmall,
     "anchor fontcolor fontsize link at charAt charCodeAt codePointAt "
     "isWellFormed slice substr substring trim trimStart trimEnd padEnd padStart",
     kOneText},
    {"String.prototype", kSmall, "endsWith startsWith",
     "compares its text once, at one place of the string (a text of 2^18 "
     "characters that differs at its last: under 1 ms)"},
    {"String.prototype", kSmall, "big blink bold fixed italics small strike sub sup concat",
     kRope},
    {"String.prototype", kSmall, "repeat",
     "makes a rope of its count's doublings: a result longer than V8's maximum "
     "length throws first"},
    {"String.prototype", kSmall, "toString valueOf [Symbol.iterator]", kConstant},
    {"Symbol.prototype", kSmall, "toString valueOf get:description [Symbol.toPrimitive]",
     kConstant},
    {"Date.prototype", kSmall,
     "toString toDateString toTimeString toISOString toUTCString getDate setDate "
     "getDay getFullYear setFullYear getHours setHours getMilliseconds "
     "setMilliseconds getMinutes setMinutes getMonth setMonth getSeconds setSeconds "
     "getTime setTime getTimezoneOffset getUTCDate setUTCDate getUTCDay "
     "getUTCFullYear setUTCFullYear getUTCHours setUTCHours getUTCMilliseconds "
     "setUTCMilliseconds getUTCMinutes setUTCMinutes getUTCMonth setUTCMonth "
     "getUTCSeconds setUTCSeconds valueOf getYear setYear toJSON [Symbol.toPrimitive]",
     kOneNumber},
    {"Date.prototype", kBounded, "toLocaleString toLocaleDateString toLocaleTimeString",
     kBoundedReason},
    {"Promise.prototype", kPerStep, "then catch finally", kJobs},
    {"RegExp.prototype", kBounded, "test",
     "measured before it runs when the expression is one long literal, which V8 "
     "searches for as a text (kScriptSearchLimit); V8 interrupts any other "
     "expression for the time limit (a backtracking /(a+)+b/ was stopped at 1 s)"},
    {"RegExp.prototype", kListed, "exec",
     "README: the row of exec of a long literal (V8 interrupts any other "
     "expression for the time limit)"},
    {"RegExp.prototype", kSmall,
     "get:dotAll get:flags get:global get:hasIndices get:ignoreCase get:multiline "
     "get:sticky get:unicode get:unicodeSets",
     kConstant},
    {"RegExp.prototype", kSmall, "get:source toString",
     "the source that RegExp compiled (listed), escaped in one pass"},
    {"RegExp.prototype", kListed, "compile", "README: the row of new RegExp"},
    {"RegExp.prototype", kBounded,
     "[Symbol.match] [Symbol.matchAll] [Symbol.replace] [Symbol.search] [Symbol.split]",
     kBoundedReason},
    {"Error.prototype", kSmall, "toString", kRope},
    {"Intl.DateTimeFormat", kBounded, "supportedLocalesOf", kBoundedReason},
    {"Intl.NumberFormat", kBounded, "supportedLocalesOf", kBoundedReason},
    {"Intl.PluralRules", kBounded, "supportedLocalesOf", kBoundedReason},
    {"Intl.RelativeTimeFormat", kBounded, "supportedLocalesOf", kBoundedReason},
    {"Intl.DisplayNames", kBounded, "supportedLocalesOf", kBoundedReason},
    {"Map.prototype", kSmall, "get set has delete",
     "hashes one key (a long string's hash is made from its length)"},
    {"Map.prototype", kSmall, "clear entries keys get:size values", kConstant},
    {"Map.prototype", kPerStep, "forEach", kCallbacks},
    {"BigInt.prototype", kSmall, "toString valueOf", kBigInt},
    {"BigInt.prototype", kBounded, "toLocaleString", kBoundedReason},
    {"Set.prototype", kSmall, "has add delete",
     "hashes one key (a long string's hash is made from its length)"},
    {"Set.prototype", kSmall, "clear entries get:size values", kConstant},
    {"Set.prototype", kPerStep, "forEach", kCallbacks},
    {"WeakMap.prototype", kSmall, "delete get set has", kConstant},
    {"WeakSet.prototype", kSmall, "delete has add", kConstant},
    {"WeakRef.prototype", kSmall, "deref", kConstant},
    {"Intl.DateTimeFormat.prototype", kSmall,
     "resolvedOptions formatToParts get:format formatRange formatRangeToParts",
     "formats one date or two in constant work"},
    {"Intl.NumberFormat.prototype", kSmall, "resolvedOptions get:format", kConstant},
    {"Intl.NumberFormat.prototype", kSmall, "formatToParts formatRange formatRangeToParts",
     kFormatOne},
    {"Intl.PluralRules.prototype", kSmall, "resolvedOptions select selectRange", kOneNumber},
    {"Intl.RelativeTimeFormat.prototype", kSmall, "resolvedOptions format formatToParts",
     kOneNumber},
    {"Intl.Locale.prototype", kBounded, "maximize minimize",
     "works on a locale that Intl.Locale parsed (bounded) in constant work; the "
     "Locale it makes is charged to the memory budget (kIntlCharges, v8_bounds.cpp)"},
    {"Intl.Locale.prototype", kSmall,
     "toString get:language get:script get:region get:baseName "
     "get:calendar get:caseFirst get:collation get:hourCycle get:numeric "
     "get:numberingSystem get:calendars get:collations get:hourCycles "
     "get:numberingSystems get:textInfo get:timeZones get:weekInfo",
     kIntlParsed},
    {"Intl.DisplayNames.prototype", kSmall, "resolvedOptions", kConstant},
    {"Intl.DisplayNames.prototype", kBounded, "of", kBoundedReason},
};

// The walker: a function of (known, plan), compiled once per isolate and run
// in the context being prepared, before the grammar's code, so that the
// built-ins it uses are the context's own.
//
// Without a plan it walks the context breadth-first from its roots through
// every own property (its value, getter and setter), then through the
// prototypes not yet reached, so that each object and function is named by
// its shortest way; a function is known when one of the names it is held by
// (holder's name and key) is in `known`.  Every property that holds an
// unknown function is deleted.  It returns [the known functions' names, the
// unknown ones' shortest names, the paths of the deleted properties (root
// name, then kind and key of each step to the holder, then the key), the
// names of those that could not be deleted].
//
// A property that cannot be deleted but can be written is left holding
// undefined instead.
//
// With a plan (those paths) it deletes the same properties in a later
// context, making only the roots the paths start from; false when one could
// not be deleted.  A path's keys are strings or well-known symbols, which
// all contexts of an isolate share.
const char kWalker[] = R"JS((function (known, plan) {
  'use strict';
  const ownKeys = Reflect.ownKeys;
  const describe = Object.getOwnPropertyDescriptor;
  const prototypeOf = Object.getPrototypeOf;
  const deleteProperty = Reflect.deleteProperty;
  const defineProperty = Reflect.defineProperty;
  // Deletes a property; one that cannot be deleted but can be written (the
  // "gc" of node --expose-gc) is left holding undefined.
  const remove = (holder, key) => {
    if (deleteProperty(holder, key)) return true;
    const d = describe(holder, key);
    return d !== undefined && d.writable === true && defineProperty(holder, key, {value: undefined});
  };
  // The roots, each made when needed: the global object, the objects that
  // only instances or syntax reach, and one of each kind of function made
  // anew by a call (fresh: a path from one cannot be followed again).
  const makers = [];
  const root = (name, make, fresh) => { makers.push([name, make, fresh === true]); };
  const generator = function* () {};
  const asyncGenerator = async function* () {};
  const asyncFunction = async function () {};
  // A promise whose own "then" takes the functions that it is handed.
  const handed = (take) => {
    const got = [];
    const p = Promise.resolve();
    p.then = function (a, b) { got.push(a, b); };
    take(p);
    return got;
  };
  const thunk = (index) => {
    const q = Promise.resolve();
    let got;
    q.then = (f) => { got = f; };
    handed((p) => p.finally(() => q))[index](0);
    return got;
  };
  root('globalThis', () => globalThis);
  root('%ThrowTypeError%', () => describe(function () { 'use strict'; return arguments; }(), 'callee').get);
  root('%IteratorPrototype%', () => prototypeOf(prototypeOf([][Symbol.iterator]())));
  root('%AsyncIteratorPrototype%', () => prototypeOf(prototypeOf(asyncGenerator.prototype)));
  root('%ArrayIteratorPrototype%', () => prototypeOf([][Symbol.iterator]()));
  root('%StringIteratorPrototype%', () => prototypeOf(''[Symbol.iterator]()));
  root('%MapIteratorPrototype%', () => prototypeOf(new Map()[Symbol.iterator]()));
  root('%SetIteratorPrototype%', () => prototypeOf(new Set()[Symbol.iterator]()));
  root('%RegExpStringIteratorPrototype%', () => prototypeOf(/a/g[Symbol.matchAll]('')));
  root('%GeneratorFunction%', () => prototypeOf(generator).constructor);
  root('%GeneratorFunction.prototype%', () => prototypeOf(generator));
  root('%GeneratorFunction.prototype.prototype%', () => prototypeOf(generator.prototype));
  root('%AsyncGeneratorFunction%', () => prototypeOf(asyncGenerator).constructor);
  root('%AsyncGeneratorFunction.prototype%', () => prototypeOf(asyncGenerator));
  root('%AsyncGeneratorFunction.prototype.prototype%', () => prototypeOf(asyncGenerator.prototype));
  root('%AsyncFunction%', () => prototypeOf(asyncFunction).constructor);
  root('%AsyncFunction.prototype%', () => prototypeOf(asyncFunction));
  root('%BoundFunction%', () => function () {}.bind(), true);
  root('%ProxyRevocationFunction%', () => Proxy.revocable({}, {}).revoke, true);
  root('%PromiseResolveFunction%', () => { let f; new Promise((r) => { f = r; }); return f; }, true);
  root('%PromiseRejectFunction%', () => { let f; new Promise((r, j) => { f = j; }); return f; }, true);
  root('%GetCapabilitiesExecutor%', () => {
    let got;
    Promise.resolve.call(function (f) { got = f; f(() => {}, () => {}); }, 0);
    return got;
  }, true);
  root('%PromiseAllResolveElementFunction%', () => handed((p) => Promise.all([p]))[0], true);
  root('%PromiseAllSettledResolveElementFunction%', () => handed((p) => Promise.allSettled([p]))[0], true);
  root('%PromiseAllSettledRejectElementFunction%', () => handed((p) => Promise.allSettled([p]))[1], true);
  root('%PromiseAnyRejectElementFunction%', () => handed((p) => Promise.any([p]))[1], true);
  root('%ThenFinallyFunction%', () => handed((p) => p.finally(() => {}))[0], true);
  root('%CatchFinallyFunction%', () => handed((p) => p.finally(() => {}))[1], true);
  root('%PromiseFinallyValueThunk%', () => thunk(0), true);
  root('%PromiseFinallyThrower%', () => thunk(1), true);
  root('%DateTimeFormatFunction%', () => new Intl.DateTimeFormat().format, true);
  root('%NumberFormatFunction%', () => new Intl.NumberFormat().format, true);
  const isObject = (v) => v !== null && (typeof v === 'object' || typeof v === 'function');
  // A root this V8 cannot make is left out.
  const made = (make) => {
    try {
      const value = make();
      return isObject(value) ? value : undefined;
    } catch (e) {
      return undefined;
    }
  };
  if (plan !== undefined) {
    const roots = new Map();
    const holders = [];
    for (const path of plan) {
      if (!roots.has(path[0])) {
        const maker = makers.find((m) => m[0] === path[0]);
        roots.set(path[0], maker === undefined ? undefined : made(maker[1]));
      }
      let at = roots.get(path[0]);
      for (let i = 1; at !== undefined && i + 1 < path.length; i += 2) {
        const kind = path[i];
        let next;
        if (kind === 'proto') {
          next = prototypeOf(at);
        } else {
          const d = describe(at, path[i + 1]);
          next = d === undefined ? undefined : kind === 'value' ? d.value : d[kind];
        }
        at = isObject(next) ? next : undefined;
      }
      if (at !== undefined) holders.push([at, path[path.length - 1]]);
    }
    let all = true;
    for (const [holder, key] of holders) all = remove(holder, key) && all;
    return all;
  }
  const reached = new Map();  // object -> {name, parent, kind, key, fresh}
  const queue = [];
  const functions = [];
  const namesOf = new Map();  // function -> the names it is held by
  const keyText = (key) =>
    typeof key === 'symbol' ? '[' + String(key).slice(7, -1) + ']' : '.' + key;
  const reach = (value, name, parent, kind, key, fresh) => {
    if (!isObject(value)) return;
    if (typeof value === 'function') {
      if (!namesOf.has(value)) {
        namesOf.set(value, []);
        functions.push(value);
      }
      namesOf.get(value).push(name);
    }
    if (reached.has(value)) return;
    reached.set(value, {name, parent, kind, key, fresh});
    queue.push(value);
  };
  for (const [name, make, fresh] of makers) {
    const value = made(make);
    if (value !== undefined) reach(value, name, null, 'root', name, fresh);
  }
  const holders = [];  // [holder, key, function] of every property holding one
  const prototypes = () => {
    const before = queue.length;
    for (let i = 0; i < before; ++i) {
      const at = reached.get(queue[i]);
      reach(prototypeOf(queue[i]), at.name + '.[[Prototype]]', queue[i], 'proto', null, at.fresh);
    }
    return queue.length > before;
  };
  for (let next = 0; next < queue.length || prototypes(); ++next) {
    const object = queue[next];
    const at = reached.get(object);
    for (const key of ownKeys(object)) {
      const d = describe(object, key);
      const name = at.name === 'globalThis' && typeof key === 'string' ? key : at.name + keyText(key);
      if ('value' in d) reach(d.value, name, object, 'value', key, at.fresh);
      if (d.get !== undefined) reach(d.get, 'get ' + name, object, 'get', key, at.fresh);
      if (d.set !== undefined) reach(d.set, 'set ' + name, object, 'set', key, at.fresh);
      for (const f of [d.value, d.get, d.set])
        if (typeof f === 'function') holders.push([object, key, f]);
    }
  }
  const knownNames = new Set(known);
  const found = [];
  const unknown = [];
  const unknownSet = new Set();
  for (const f of functions) {
    const names = namesOf.get(f);
    const name = names.find((n) => knownNames.has(n));
    if (name !== undefined) {
      found.push(name);
    } else {
      unknown.push(names[0]);
      unknownSet.add(f);
    }
  }
  const paths = [];
  const stuck = [];
  const taken = [];
  for (const [holder, key, f] of holders) {
    if (!unknownSet.has(f)) continue;
    const at = reached.get(holder);
    if (at.fresh) {
      stuck.push(namesOf.get(f)[0]);
      continue;
    }
    const path = [key];
    for (let step = at; step.kind !== 'root'; step = reached.get(step.parent))
      path.unshift(step.kind, step.key);
    path.unshift(step_root(holder));
    paths.push(path);
    taken.push([holder, key, f]);
  }
  function step_root(object) {
    let step = reached.get(object);
    while (step.kind !== 'root') step = reached.get(step.parent);
    return step.key;
  }
  for (const [holder, key, f] of taken)
    if (!remove(holder, key)) stuck.push(namesOf.get(f)[0]);
  return [found, unknown, paths, stuck];
}))JS";

// Number of rows in kCensus. census_names walks exactly this many, so adding a row to the table
// needs no other change here.
constexpr size_t kCensusRows = sizeof(kCensus) / sizeof(kCensus[0]);

// A function's full name from its row and key token.
std::string full_name(const census_row& row, const std::string& token) {
  std::string prefix;
  std::string key = token;
  // compare on a token shorter than four characters compares only the characters it has and
  // returns nonzero, so "at" or "is" keep their whole text as the key.
  if (token.compare(0, 4, "get:") == 0 || token.compare(0, 4, "set:") == 0) {
    // Takes "get" or "set" and adds a blank, matching the walker's 'get ' + name and 'set ' +
    // name.
    prefix = token.substr(0, 3) + " ";
    key = token.substr(4);
  }
  const std::string holder = row.holder;
  // The walker names each string key of globalThis by itself and each root by its %...% name, so
  // these rows need no holder: "Object" or "%ThrowTypeError%".
  if (holder.empty()) return prefix + key;
  // `key` is never empty here, because census_names passes only tokens with end > start. Reading
  // key[0] therefore always reads a real character. A bracketed key such as "[Symbol.iterator]"
  // joins directly, as in "%IteratorPrototype%[Symbol.iterator]".
  return prefix + holder + (key[0] == '[' ? "" : ".") + key;
}

// Every name of the census, with its row.
const std::unordered_map<std::string, size_t>& census_names() {
  // Allocated and never deleted, so the map stays valid for the whole process and no destructor
  // runs at exit.
  static const std::unordered_map<std::string, size_t>* names = [] {
    auto* made = new std::unordered_map<std::string, size_t>();
    for (size_t i = 0; i < kCensusRows; ++i) {
      const std::string text = kCensus[i].names;
      size_t start = 0;
      // Splits the row's names at single blanks. Two blanks in a row give an empty token, which
      // the end > start test skips.
      while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        // emplace keeps the first row when a name occurs twice, so a name listed in two rows
        // reports the earlier row's class and reason.
        if (end > start) made->emplace(full_name(kCensus[i], text.substr(start, end - start)), i);
        // Moves past the blank. At the last token end equals text.size(), so start passes the end
        // and the loop stops.
        start = end + 1;
      }
    }
    return made;
  }();
  return *names;
}

// What the walk of an isolate's first context found; kept until the
// module's handles are released.
struct census_state {
  // Compared by pointer with each context's isolate: a mismatch means this isolate has not been
  // walked, so its next context is walked afresh.
  v8::Isolate* isolate = nullptr;  // the isolate walked, or none yet
  struct found_function {
    std::string name;
    size_t row;
  };
  // `row` indexes kCensus. builtin_census reads the class and reason from that row when it reports
  // the function.
  std::vector<found_function> functions;
  // The shortest names of the functions the census does not know. take_out_by_plan names the first
  // of them when the plan cannot be applied.
  std::vector<std::string> taken_out;
  // The paths of the properties to delete from every later context: empty
  // in the normal case.
  std::vector<std::vector<v8::Global<v8::Value>>> plan;
  // Compiled once and bound anew to each context, so the walker calls that context's own
  // built-ins.
  v8::Global<v8::UnboundScript> walker;
  // A function the census does not know that could not be taken out: every
  // context then fails to be prepared.
  std::string stuck;
};

// One state for the whole process, so only one isolate is walked at a time. Heap allocated and
// never deleted, so it can still be used while other statics are being destroyed.
census_state& census() {
  static census_state* state = new census_state();
  return *state;
}

// Thrown as rule_syntax_error; the message carries the name the walker gave the built-in.
[[noreturn]] void cannot_take_out(const std::string& name) {
  throw rule_syntax_error(
      "js non recoverable error: the script's context could not be prepared: " + name +
      ", a built-in that the census (src/v8_census.cpp) does not know, cannot be taken out");
}

// The walker's function in the current context.
v8::MaybeLocal<v8::Function> walker_function(v8::Local<v8::Context> context) {
  // Precondition: `context` is the isolate's current context, because BindToCurrentContext below
  // binds to whichever context is current.
  v8::Isolate* isolate = context->GetIsolate();
  census_state& state = census();
  // The first call for an isolate compiles the source; every later call reuses the stored script.
  // release_census empties it again.
  if (state.walker.IsEmpty()) {
    v8::Local<v8::String> source;
    v8::Local<v8::String> origin;
    if (!v8::String::NewFromUtf8(isolate, kWalker).ToLocal(&source) ||
        !v8::String::NewFromUtf8(isolate, "built-in census").ToLocal(&origin))
      return {};
    // The resource name given here identifies the walker's code in V8's stack traces and errors.
    v8::ScriptOrigin script_origin(isolate, origin);
    v8::ScriptCompiler::Source program(source, script_origin);
    v8::Local<v8::UnboundScript> compiled;
    if (!v8::ScriptCompiler::CompileUnboundScript(isolate, &program).ToLocal(&compiled))
      return {};
    state.walker.Reset(isolate, compiled);
  }
  v8::Local<v8::Value> made;
  // The script's source is a single parenthesized function expression, so running it evaluates to
  // the walker function itself. Anything that is not a function is treated as a failure.
  if (!state.walker.Get(isolate)->BindToCurrentContext()->Run(context).ToLocal(&made) ||
      !made->IsFunction())
    return {};
  return made.As<v8::Function>();
}

// The strings of a JavaScript array of strings.
bool read_names(v8::Local<v8::Context> context, v8::Local<v8::Value> list,
                std::vector<std::string>* names) {
  // Anything other than an array, a non-string item or a failed read makes the whole read fail.
  // Nothing partial is kept as a result, although items appended before the failure stay in
  // `names`.
  if (!list->IsArray()) return false;
  v8::Local<v8::Array> array = list.As<v8::Array>();
  for (uint32_t i = 0; i < array->Length(); ++i) {
    v8::Local<v8::Value> item;
    if (!array->Get(context, i).ToLocal(&item) || !item->IsString()) return false;
    // Utf8Value holds a null pointer when the conversion fails. Copying by its length also keeps
    // any embedded NUL characters.
    v8::String::Utf8Value text(context->GetIsolate(), item);
    if (*text == nullptr) return false;
    // Appends to `names` without clearing it, so each caller passes a fresh vector.
    names->emplace_back(*text, text.length());
  }
  return true;
}

// Walks the isolate's first context and takes out what the census does not
// know, recording how.
bool walk_first_context(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  census_state& state = census();
  // Every census name is passed to the walker. The map's unordered iteration does not matter,
  // because the walker turns the list into a Set.
  const auto& names = census_names();
  std::vector<v8::Local<v8::Value>> known;
  known.reserve(names.size());
  for (const auto& entry : names) {
    v8::Local<v8::String> name;
    if (!v8::String::NewFromUtf8(isolate, entry.first.c_str()).ToLocal(&name)) return false;
    known.push_back(name);
  }
  v8::Local<v8::Function> walker;
  v8::Local<v8::Value> result;
  // A list of known names with an undefined plan selects the walker's census mode. That mode walks
  // the context, deletes what is unknown and returns four lists.
  v8::Local<v8::Value> args[2] = {v8::Array::New(isolate, known.data(), known.size()),
                                  v8::Undefined(isolate)};
  if (!walker_function(context).ToLocal(&walker) ||
      !walker->Call(context, v8::Undefined(isolate), 2, args).ToLocal(&result) ||
      !result->IsArray() || result.As<v8::Array>()->Length() != 4)
    return false;
  v8::Local<v8::Array> parts = result.As<v8::Array>();
  v8::Local<v8::Value> part[4];
  // The parts, in the walker's order: the known functions' names, the unknown ones' shortest
  // names, the deletion paths, and the names that could not be taken out.
  for (uint32_t i = 0; i < 4; ++i)
    if (!parts->Get(context, i).ToLocal(&part[i])) return false;
  std::vector<std::string> found;
  std::vector<std::string> unknown;
  std::vector<std::string> stuck;
  // Paths stay as JavaScript values because their keys may be symbols. Only the three name lists
  // are turned into strings.
  if (!read_names(context, part[0], &found) || !read_names(context, part[1], &unknown) ||
      !read_names(context, part[3], &stuck) || !part[2]->IsArray())
    return false;
  state.functions.clear();
  // Each found name is one of the `known` names the walker matched, so at() finds its row.
  for (const std::string& name : found) state.functions.push_back({name, names.at(name)});
  state.taken_out = unknown;
  state.plan.clear();
  v8::Local<v8::Array> paths = part[2].As<v8::Array>();
  // A path has the root's name first, then kind and key pairs, then the key to delete. For
  // example, a function at globalThis.X.y gives ["globalThis", "value", "X", "y"]. A prototype
  // step has kind "proto" and a null key.
  for (uint32_t i = 0; i < paths->Length(); ++i) {
    v8::Local<v8::Value> path;
    if (!paths->Get(context, i).ToLocal(&path) || !path->IsArray()) return false;
    std::vector<v8::Global<v8::Value>> steps;
    for (uint32_t j = 0; j < path.As<v8::Array>()->Length(); ++j) {
      v8::Local<v8::Value> step;
      if (!path.As<v8::Array>()->Get(context, j).ToLocal(&step)) return false;
      steps.emplace_back(isolate, step);
    }
    state.plan.push_back(std::move(steps));
  }
  // Recorded before the stuck check, so even a failed walk counts as done for this isolate and is
  // never repeated. Every later context then takes the stuck branch in take_out_unknown_builtins.
  state.isolate = isolate;
  // Functions held on a fresh root, or on properties that could not be removed, end up here. Only
  // the first is named in the error.
  if (!stuck.empty()) {
    state.stuck = stuck.front();
    cannot_take_out(state.stuck);
  }
  return true;
}

// Deletes the recorded properties from a later context.
bool take_out_by_plan(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  census_state& state = census();
  // The arrays are rebuilt for every context from the stored Globals, because a Local array made
  // in one context's HandleScope does not outlive it.
  std::vector<v8::Local<v8::Value>> paths;
  paths.reserve(state.plan.size());
  for (const auto& steps : state.plan) {
    std::vector<v8::Local<v8::Value>> path;
    path.reserve(steps.size());
    for (const auto& step : steps) path.push_back(step.Get(isolate));
    paths.push_back(v8::Array::New(isolate, path.data(), path.size()));
  }
  v8::Local<v8::Function> walker;
  v8::Local<v8::Value> result;
  // An undefined known list with a plan selects the walker's replay mode. In that mode it makes
  // only the roots the paths start from and returns true when every deletion succeeded.
  v8::Local<v8::Value> args[2] = {v8::Undefined(isolate),
                                  v8::Array::New(isolate, paths.data(), paths.size())};
  if (!walker_function(context).ToLocal(&walker) ||
      !walker->Call(context, v8::Undefined(isolate), 2, args).ToLocal(&result))
    return false;
  // Any result other than true means some property stayed. The message names the first function in
  // taken_out, which is never empty when a plan exists, since each path comes from an unknown
  // function.
  if (!result->IsTrue()) cannot_take_out(state.taken_out.front());
  return true;
}

}  // namespace

// Called for every context being prepared. The first context of an isolate is walked, and every
// later one either needs nothing, throws, or replays the recorded plan.
bool take_out_unknown_builtins(v8::Local<v8::Context> context) {
  census_state& state = census();
  // Matches only after a walk of this isolate has recorded its state, whether or not that walk
  // found something it could not take out.
  if (state.isolate == context->GetIsolate()) {
    // The normal case: nothing to take out, nothing to do.
    if (state.plan.empty() && state.stuck.empty()) return true;
    // Repeats the failure of the first walk so that no context of this isolate is prepared while a
    // built-in the census does not know remains reachable.
    if (!state.stuck.empty()) cannot_take_out(state.stuck);
    return take_out_by_plan(context);
  }
  // A different isolate, or none walked yet, replaces the recorded state with a fresh walk of this
  // context.
  return walk_first_context(context);
}

// True once this isolate's first context has been walked, including a walk that ended in
// cannot_take_out.
bool census_walked(v8::Isolate* isolate) { return census().isolate == isolate; }

// Clears every recorded result and resets the Global handles. Setting `isolate` to null makes the
// next context of any isolate be walked from the start.
void release_census() {
  census_state& state = census();
  state.isolate = nullptr;
  state.functions.clear();
  state.taken_out.clear();
  state.plan.clear();
  state.walker.Reset();
  state.stuck.clear();
}

// Returns to a script an object {functions: [{name, class, reason}], taken_out: [names]} built
// from the recorded census.
void builtin_census(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  census_state& state = census();
  // When this isolate has not been walked yet, it runs an empty program through the engine, which
  // prepares a context and so triggers the walk. When call_library reports failure, it returns
  // with no result set.
  if (state.isolate != isolate &&
      !call_library(isolate, [] {
        // An empty program: its context is prepared as every parse's is.
        std::string program;
        std::string json;
        v8_engine::get_v8_engine()->execute(program, json);
      }))
    return;
  // ToLocalChecked aborts the process if a string cannot be made, unlike the other calls here,
  // which fail softly.
  auto text = [&](const std::string& value) {
    return v8::String::NewFromUtf8(isolate, value.c_str()).ToLocalChecked();
  };
  v8::Local<v8::Array> functions = v8::Array::New(isolate, 0);
  v8::Local<v8::Array> taken_out = v8::Array::New(isolate, 0);
  v8::Local<v8::Object> result = v8::Object::New(isolate);
  // Once a Set fails, the && stops every later Set in both loops, and the function returns without
  // a result.
  bool done = true;
  // If the empty program ran but this isolate still has no recorded walk, both arrays stay empty
  // and the result has no entries.
  if (state.isolate == isolate) {
    for (uint32_t i = 0; i < state.functions.size(); ++i) {
      const census_row& row = kCensus[state.functions[i].row];
      v8::Local<v8::Object> entry = v8::Object::New(isolate);
      // Each entry joins the name the walker found with the class text and reason of that name's
      // census row.
      done = done &&
             entry->Set(context, text("name"), text(state.functions[i].name)).FromMaybe(false) &&
             entry->Set(context, text("class"), text(kClassNames[row.cls])).FromMaybe(false) &&
             entry->Set(context, text("reason"), text(row.reason)).FromMaybe(false) &&
             functions->Set(context, i, entry).FromMaybe(false);
    }
    for (uint32_t i = 0; i < state.taken_out.size(); ++i)
      done = done && taken_out->Set(context, i, text(state.taken_out[i])).FromMaybe(false);
  }
  // Leaves the call's return value unset on any failure, so the script receives undefined rather
  // than a partly filled object.
  if (!done ||
      !result->Set(context, text("functions"), functions).FromMaybe(false) ||
      !result->Set(context, text("taken_out"), taken_out).FromMaybe(false))
    return;
  info.GetReturnValue().Set(result);
}

}  // namespace module_internal

}  // namespace wexanlu
