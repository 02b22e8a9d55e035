// The built-ins of a grammar script's context (see v8_bounds.h).
#include "v8_bounds.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "entry_point_support.h"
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
// - Intl.ListFormat, Intl.Collator and Intl.Segmenter: their one work is a
//   whole list or text in one native step (ICU copies every string first),
//   which a list or string made cheaply in a few steps of script takes
//   past the memory V8 can give (five strings of 2^29 characters joined by
//   ListFormat end the process) or past seconds; String.prototype
//   localeCompare, which compares as a Collator does, stays, bounded.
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
const char* const kRemovedIntlMembers[] = {"ListFormat", "Collator", "Segmenter"};

// What a bounded built-in measures before it runs (bit flags).
enum bound_flags : unsigned {
  kThisText = 1,     // the receiver, as the string the built-in makes of it
  kThisList = 2,     // the receiver's length: a string's, an array's, or the
                     // "length" of any other object
  kFirstText = 4,    // the first argument, as the string made of it
  kFirstList = 8,    // the first argument's length when it is a string or
                     // an array, or the "length" of another object
  kFirstKeys = 16,   // the own properties of the first argument that are
                     // known without listing them: a string's characters,
                     // an array's length
  kRestKeys = 32,    // the same of every argument after the first, together
  kConcatenating = 64,  // the elements of the receiver and the arguments
                        // together, as concat spreads them
  kReplacing = 128,  // the second argument, a replacement text, against the
                     // string measured first
  kSearching = 256,  // the receiver's length times the first argument's,
                     // both as the strings the built-in makes of them
};

struct bounded_builtin {
  const char* holder;     // a global
  bool on_prototype;      // the method is on holder.prototype
  const char* name;       // the method, or "@@" + a well-known symbol
  unsigned flags;
  int length;             // the method's "length"
};

// Every built-in that works through a whole string or list in one native
// step: a termination takes effect only after such a step, so its input is
// bounded before it starts.
const bounded_builtin kBoundedBuiltins[] = {
    {"String", true, "replace", kThisText | kReplacing, 2},
    {"String", true, "replaceAll", kThisText | kReplacing, 2},
    {"String", true, "split", kThisText, 2},
    {"String", true, "normalize", kThisText, 0},
    {"String", true, "match", kThisText, 1},
    {"String", true, "matchAll", kThisText, 1},
    {"String", true, "search", kThisText, 1},
    {"String", true, "toUpperCase", kThisText, 0},
    {"String", true, "toLowerCase", kThisText, 0},
    {"String", true, "toLocaleUpperCase", kThisText, 0},
    {"String", true, "toLocaleLowerCase", kThisText, 0},
    {"String", true, "localeCompare", kThisText | kFirstText, 1},
    {"String", true, "lastIndexOf", kSearching, 1},
    {"RegExp", true, "@@replace", kFirstText | kReplacing, 2},
    {"RegExp", true, "@@split", kFirstText, 2},
    {"RegExp", true, "@@match", kFirstText, 1},
    {"RegExp", true, "@@matchAll", kFirstText, 1},
    {"RegExp", true, "@@search", kFirstText, 1},
    {"JSON", false, "parse", kFirstText, 2},
    {"Object", false, "keys", kFirstKeys, 1},
    {"Object", false, "values", kFirstKeys, 1},
    {"Object", false, "entries", kFirstKeys, 1},
    {"Object", false, "getOwnPropertyNames", kFirstKeys, 1},
    {"Object", false, "getOwnPropertyDescriptors", kFirstKeys, 1},
    {"Object", false, "assign", kRestKeys, 2},
    {"Object", false, "fromEntries", kFirstList, 1},
    {"Reflect", false, "ownKeys", kFirstKeys, 1},
    {"Array", false, "from", kFirstList, 1},
    {"Array", true, "concat", kConcatenating, 1},
    {"Array", true, "copyWithin", kThisList, 2},
    {"Array", true, "every", kThisList, 1},
    {"Array", true, "fill", kThisList, 1},
    {"Array", true, "filter", kThisList, 1},
    {"Array", true, "find", kThisList, 1},
    {"Array", true, "findIndex", kThisList, 1},
    {"Array", true, "findLast", kThisList, 1},
    {"Array", true, "findLastIndex", kThisList, 1},
    {"Array", true, "flat", kThisList, 0},
    {"Array", true, "flatMap", kThisList, 1},
    {"Array", true, "forEach", kThisList, 1},
    {"Array", true, "includes", kThisList, 1},
    {"Array", true, "indexOf", kThisList, 1},
    {"Array", true, "join", kThisList, 1},
    {"Array", true, "lastIndexOf", kThisList, 1},
    {"Array", true, "map", kThisList, 1},
    {"Array", true, "reduce", kThisList, 1},
    {"Array", true, "reduceRight", kThisList, 1},
    {"Array", true, "reverse", kThisList, 0},
    {"Array", true, "slice", kThisList, 2},
    {"Array", true, "some", kThisList, 1},
    {"Array", true, "sort", kThisList, 1},
    {"Array", true, "splice", kThisList, 2},
    {"Array", true, "toLocaleString", kThisList, 0},
    {"Array", true, "toReversed", kThisList, 0},
    {"Array", true, "toSorted", kThisList, 1},
    {"Array", true, "toSpliced", kThisList, 2},
    {"Array", true, "toString", kThisList, 0},
    {"Array", true, "with", kThisList, 2},
};

// The embedder-data slot of a script's context that holds the originals of
// its bounded built-ins, in the order of kBoundedBuiltins (the context is
// the engine's own: nothing else keeps data in it).
constexpr int kOriginalsSlot = 1;

v8::Local<v8::Array> original_builtins(v8::Local<v8::Context> context) {
  return context->GetEmbedderData(kOriginalsSlot).As<v8::Array>();
}

// The function templates of the bounded built-ins (one per entry of
// kBoundedBuiltins, its index as data), made once for the isolate that uses
// the module: a function instantiated from a template costs a context far
// less than a new function made from a callback.  Plain persistent handles,
// released by the module's clean-up while the isolate lives.
constexpr size_t kBoundedCount = sizeof(kBoundedBuiltins) / sizeof(kBoundedBuiltins[0]);
v8::Isolate* template_isolate = nullptr;
v8::Persistent<v8::FunctionTemplate> bounded_templates[kBoundedCount];
v8::Persistent<v8::Name> bounded_keys[kBoundedCount];
// Property names the bounds read often, made once for the isolate.
enum common_name { kPrototypeName, kLengthName, kGetName, kValueName, kNameCount };
const char* const kCommonNameTexts[kNameCount] = {"prototype", "length", "get", "value"};
v8::Persistent<v8::String> common_names[kNameCount];

void release_bound_templates() {
  for (v8::Persistent<v8::FunctionTemplate>& t : bounded_templates) t.Reset();
  for (v8::Persistent<v8::Name>& k : bounded_keys) k.Reset();
  for (v8::Persistent<v8::String>& n : common_names) n.Reset();
  template_isolate = nullptr;
}

// The length of a string or String object, or -1 for any other value.
double text_length(v8::Local<v8::Value> value) {
  if (value->IsString()) return value.As<v8::String>()->Length();
  if (value->IsStringObject())
    return value.As<v8::StringObject>()->ValueOf()->Length();
  return -1;
}

constexpr double kUnmeasured = std::numeric_limits<double>::infinity();

// What a built-in finds when it reads `key` of `object`, found without
// running script code: the first own property of that name along the
// prototype chain.  A getter, or a proxy on the way, could answer the
// built-in otherwise than it answers here: such a property is `unknown`.
struct chain_property {
  bool found = false;
  bool unknown = false;
  v8::Local<v8::Value> value;  // a found data property's value
};

v8::Maybe<chain_property> find_on_chain(v8::Local<v8::Context> context,
                                        v8::Local<v8::Object> object,
                                        v8::Local<v8::Name> key) {
  v8::Isolate* isolate = context->GetIsolate();
  const v8::Local<v8::String> get_key = common_names[kGetName].Get(isolate);
  const v8::Local<v8::String> value_key = common_names[kValueName].Get(isolate);
  chain_property property;
  v8::Local<v8::Value> link = object;
  while (link->IsObject()) {
    v8::Local<v8::Object> holder = link.As<v8::Object>();
    if (holder->IsProxy()) {
      property.unknown = true;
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
      if (!d->HasOwnProperty(context, get_key).To(&accessor))
        return v8::Nothing<chain_property>();
      property.found = true;
      property.unknown = accessor;
      if (!accessor && !d->Get(context, value_key).ToLocal(&property.value))
        return v8::Nothing<chain_property>();
      return v8::Just(property);
    }
    link = holder->GetPrototype();
  }
  return v8::Just(property);
}

// The "length" of an object that is not an array, as ToLength makes it for
// the built-in; kUnmeasured when the built-in could read another one (a
// getter, a proxy, or a value whose conversion runs script code).
v8::Maybe<double> length_property(v8::Local<v8::Context> context,
                                  v8::Local<v8::Object> object) {
  chain_property length;
  if (!find_on_chain(context, object, common_names[kLengthName].Get(context->GetIsolate()))
           .To(&length))
    return v8::Nothing<double>();
  if (length.unknown) return v8::Just(kUnmeasured);
  if (!length.found) return v8::Just(0.0);
  if (length.value->IsObject()) return v8::Just(kUnmeasured);
  v8::Local<v8::Number> number;
  if (!length.value->ToNumber(context).ToLocal(&number)) return v8::Nothing<double>();
  const double n = number->Value();
  return v8::Just(n > 0 ? n : 0.0);
}

// The number of elements a list built-in would walk through `value`: a
// string's or array's length, or (with `any_object`) the "length" of
// another object.  Nothing when reading it threw.
v8::Maybe<double> list_length(v8::Local<v8::Context> context,
                              v8::Local<v8::Value> value, bool any_object) {
  const double text = text_length(value);
  if (text >= 0) return v8::Just(text);
  if (value->IsArray()) return v8::Just<double>(value.As<v8::Array>()->Length());
  if (!any_object || !value->IsObject()) return v8::Just(0.0);
  return length_property(context, value.As<v8::Object>());
}

// The number of elements concat adds for `value`: the elements of an array
// or of another object that asks to be spread (Symbol.isConcatSpreadable),
// else the value itself.  The receiver is the string's characters too when
// it is a string (String.prototype may ask for spreading).
v8::Maybe<double> concat_count(v8::Local<v8::Context> context,
                               v8::Local<v8::Value> value, bool receiver) {
  if (value->IsArray()) return v8::Just<double>(value.As<v8::Array>()->Length());
  if (!value->IsObject()) {
    const double text = receiver ? text_length(value) : -1;
    return v8::Just(std::max(text, 1.0));
  }
  chain_property spreadable;
  if (!find_on_chain(context, value.As<v8::Object>(),
                     v8::Symbol::GetIsConcatSpreadable(context->GetIsolate()))
           .To(&spreadable))
    return v8::Nothing<double>();
  if (!spreadable.unknown &&
      (!spreadable.found || !spreadable.value->BooleanValue(context->GetIsolate())))
    return v8::Just(1.0);
  return length_property(context, value.As<v8::Object>());
}

// The number of own properties that Object.keys and its kin would list for
// `value`, as far as it is known without listing them: a string's
// characters, or an array's elements (its length), with their unit; 0 for
// another object, whose keys V8 would take as long to count as to list.
double key_count(v8::Local<v8::Value> value, const char** units) {
  const double text = text_length(value);
  *units = "characters";
  if (text >= 0) return text;
  *units = "elements";
  if (value->IsArray()) return value.As<v8::Array>()->Length();
  return 0;
}

// Throws the script's RangeError for a built-in given too much.
void refuse_builtin(v8::Isolate* isolate, v8::Local<v8::Function> original,
                    const std::string& what) {
  v8::String::Utf8Value name(isolate, original->GetName());
  std::string text = (*name != nullptr ? std::string(*name) : std::string()) +
                     ": " + what + " in a grammar's script";
  v8::Local<v8::String> message;
  if (!v8::String::NewFromUtf8(isolate, text.c_str()).ToLocal(&message)) return;
  isolate->ThrowException(v8::Exception::RangeError(message));
}

// The bounded built-in: measures what the flags say, then calls the
// original (the function's data) with the same receiver and arguments.  A
// receiver or argument that the built-in would turn into a string is turned
// into one here, once, and handed on as that string.
template <unsigned kFlags>
void bounded_call(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Value> found;
  if (!original_builtins(context)
           ->Get(context, info.Data().As<v8::Uint32>()->Value())
           .ToLocal(&found) ||
      !found->IsFunction())
    return;
  v8::Local<v8::Function> original = found.As<v8::Function>();
  const double limit = static_cast<double>(kScriptBuiltinLimit);
  v8::Local<v8::Value> receiver = info.This();
  // A call without a receiver reaches a native function as the global
  // object; the original makes its own error of an absent one.
  if (receiver->StrictEquals(context->Global())) receiver = v8::Undefined(isolate);
  const int argc = info.Length();
  std::vector<v8::Local<v8::Value>> argv(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) argv[static_cast<size_t>(i)] = info[i];
  double measured = -1;  // the length of the first text measured
  auto as_text = [&](v8::Local<v8::Value>& value) {
    if (value->IsNullOrUndefined() || value->IsString()) return true;
    v8::Local<v8::String> text;
    if (!value->ToString(context).ToLocal(&text)) return false;
    value = text;
    return true;
  };
  auto too_long = [&](double length, const char* units) {
    if (length <= limit) return false;
    refuse_builtin(isolate, original,
                   "longer than the limit of " +
                       std::to_string(kScriptBuiltinLimit) + " " + units);
    return true;
  };
  auto over_product = [&](double product, size_t bound, const char* what) {
    if (product <= static_cast<double>(bound)) return false;
    refuse_builtin(isolate, original,
                   std::string("the string's length times the ") + what +
                       "'s is over the limit of " + std::to_string(bound));
    return true;
  };
  auto call_original = [&]() {
    v8::Local<v8::Value> result;
    if (original->Call(context, receiver, argc, argv.data()).ToLocal(&result))
      info.GetReturnValue().Set(result);
  };
  // Without a receiver a string method throws before it reads its
  // arguments: the original does so.
  if ((kFlags & (kThisText | kSearching)) && receiver->IsNullOrUndefined())
    return call_original();
  if (kFlags & kThisText) {
    if (!as_text(receiver)) return;
    measured = text_length(receiver);
    if (too_long(measured, "characters")) return;
  }
  if (kFlags & kThisList) {
    double length = 0;
    if (!list_length(context, receiver, true).To(&length)) return;
    if (too_long(length, "elements")) return;
  }
  if ((kFlags & kFirstText) && argc > 0) {
    if (!as_text(argv[0])) return;
    const double length = text_length(argv[0]);
    if (measured < 0) measured = length;
    if (too_long(length, "characters")) return;
  }
  if ((kFlags & kFirstList) && argc > 0) {
    double length = 0;
    if (!list_length(context, argv[0], true).To(&length)) return;
    if (too_long(length, "elements")) return;
  }
  if (kFlags & (kFirstKeys | kRestKeys)) {
    // Object.assign copies the keys of all its sources together.
    double total = 0;
    const char* units = "elements";
    for (int i = (kFlags & kFirstKeys) ? 0 : 1;
         i < ((kFlags & kRestKeys) ? argc : std::min(argc, 1)); ++i) {
      const char* unit = nullptr;
      const double count = key_count(argv[static_cast<size_t>(i)], &unit);
      total += count;
      if (count > 0) units = unit;
    }
    if (too_long(total, units)) return;
  }
  if (kFlags & kConcatenating) {
    double total = 0;
    if (!concat_count(context, receiver, true).To(&total)) return;
    for (const v8::Local<v8::Value>& arg : argv) {
      double count = 0;
      if (!concat_count(context, arg, false).To(&count)) return;
      total += count;
    }
    if (too_long(total, "elements")) return;
  }
  if ((kFlags & kSearching) && argc > 0) {
    if (!as_text(receiver) || !as_text(argv[0])) return;
    const double product = std::max(1.0, text_length(receiver)) *
                           std::max(1.0, text_length(argv[0]));
    if (over_product(product, kScriptSearchLimit, "searched text")) return;
  }
  if ((kFlags & kReplacing) && argc > 1 && argv[1]->IsString() && measured > 0) {
    const double product =
        measured * std::max(1, argv[1].As<v8::String>()->Length());
    if (over_product(product, kScriptReplaceLimit, "replacement")) return;
  }
  call_original();
}

v8::FunctionCallback bounded_callback(unsigned flags) {
  switch (flags) {
    case kThisText | kReplacing: return bounded_call<kThisText | kReplacing>;
    case kThisText: return bounded_call<kThisText>;
    case kThisText | kFirstText: return bounded_call<kThisText | kFirstText>;
    case kFirstText | kReplacing: return bounded_call<kFirstText | kReplacing>;
    case kFirstText: return bounded_call<kFirstText>;
    case kFirstKeys: return bounded_call<kFirstKeys>;
    case kRestKeys: return bounded_call<kRestKeys>;
    case kFirstList: return bounded_call<kFirstList>;
    case kConcatenating: return bounded_call<kConcatenating>;
    case kThisList: return bounded_call<kThisList>;
    case kSearching: return bounded_call<kSearching>;
  }
  return nullptr;
}

// The key of a bounded built-in on its holder: its name, or the
// well-known symbol (which all contexts of an isolate share).
v8::MaybeLocal<v8::Name> builtin_key(v8::Local<v8::Context> context,
                                     const bounded_builtin& b) {
  v8::Isolate* isolate = context->GetIsolate();
  if (std::strncmp(b.name, "@@", 2) != 0) {
    v8::Local<v8::String> name;
    if (!v8::String::NewFromUtf8(isolate, b.name, v8::NewStringType::kInternalized)
             .ToLocal(&name))
      return {};
    return name;
  }
  v8::Local<v8::Value> symbol;
  v8::Local<v8::Value> key;
  if (!context->Global()->Get(context, name_string(isolate, "Symbol")).ToLocal(&symbol) ||
      !symbol->IsObject() ||
      !symbol.As<v8::Object>()->Get(context, name_string(isolate, b.name + 2)).ToLocal(&key) ||
      !key->IsSymbol())
    return {};
  return key.As<v8::Name>();
}

// Makes the templates and keys for the isolate in use, once.
bool make_bounded_templates(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  if (template_isolate == isolate) return true;
  release_script_templates();
  for (size_t i = 0; i < kBoundedCount; ++i) {
    const bounded_builtin& b = kBoundedBuiltins[i];
    v8::Local<v8::Name> key;
    if (!builtin_key(context, b).ToLocal(&key)) return false;
    v8::Local<v8::FunctionTemplate> t = v8::FunctionTemplate::New(
        isolate, bounded_callback(b.flags),
        v8::Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(i)),
        v8::Local<v8::Signature>(), b.length, v8::ConstructorBehavior::kThrow);
    t->RemovePrototype();
    v8::Local<v8::String> name;
    if (key->IsSymbol()) {
      v8::Local<v8::Value> description = key.As<v8::Symbol>()->Description(isolate);
      if (!description->IsString() ||
          !v8::String::NewFromUtf8(
               isolate, ("[" + std::string(*v8::String::Utf8Value(isolate, description)) + "]").c_str())
               .ToLocal(&name))
        return false;
    } else {
      name = key.As<v8::String>();
    }
    t->SetClassName(name);
    bounded_templates[i].Reset(isolate, t);
    bounded_keys[i].Reset(isolate, key);
  }
  for (size_t i = 0; i < kNameCount; ++i) {
    v8::Local<v8::String> name;
    if (!v8::String::NewFromUtf8(isolate, kCommonNameTexts[i],
                                 v8::NewStringType::kInternalized)
             .ToLocal(&name))
      return false;
    common_names[i].Reset(isolate, name);
  }
  template_isolate = isolate;
  return true;
}

// Puts the bounded built-ins in place of the originals.  A built-in that
// this V8 does not have is left out.
bool bound_builtins(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  if (!make_bounded_templates(context)) return false;
  v8::Local<v8::Object> global = context->Global();
  v8::Local<v8::Array> originals = v8::Array::New(isolate, static_cast<int>(kBoundedCount));
  context->SetEmbedderData(kOriginalsSlot, originals);
  v8::Local<v8::String> prototype = common_names[kPrototypeName].Get(isolate);
  // The table lists the methods of one holder together.
  const bounded_builtin* last = nullptr;
  v8::Local<v8::Object> holder;
  for (size_t i = 0; i < kBoundedCount; ++i) {
    const bounded_builtin& b = kBoundedBuiltins[i];
    if (last == nullptr || std::strcmp(last->holder, b.holder) != 0 ||
        last->on_prototype != b.on_prototype) {
      v8::Local<v8::Value> value;
      if (!global->Get(context, name_string(isolate, b.holder)).ToLocal(&value) ||
          !value->IsObject())
        return false;
      if (b.on_prototype &&
          (!value.As<v8::Object>()->Get(context, prototype).ToLocal(&value) ||
           !value->IsObject()))
        return false;
      holder = value.As<v8::Object>();
    }
    last = &b;
    v8::Local<v8::Name> key = bounded_keys[i].Get(isolate);
    v8::Local<v8::Value> original;
    if (!holder->Get(context, key).ToLocal(&original)) return false;
    if (!original->IsFunction()) continue;
    v8::Local<v8::Function> bounded;
    if (!originals->Set(context, static_cast<uint32_t>(i), original).FromMaybe(false) ||
        !bounded_templates[i].Get(isolate)->GetFunction(context).ToLocal(&bounded))
      return false;
    // Built-in methods are writable, configurable and not enumerable.
    if (!holder->DefineOwnProperty(context, key, bounded, v8::DontEnum)
             .FromMaybe(false))
      return false;
  }
  return true;
}

void remove_unsafe_builtins(v8::Local<v8::Context>& context) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Object> global = context->Global();
  auto remove = [&](v8::Local<v8::Object> object, const char* name) {
    return object->Delete(context, name_string(isolate, name)).FromMaybe(false);
  };
  // The members of a global object, all of them removed; a global this V8
  // does not have counts as removed.
  auto remove_members = [&](const char* holder, auto& names) {
    v8::Local<v8::Value> value;
    if (!global->Get(context, name_string(isolate, holder)).ToLocal(&value))
      return false;
    if (!value->IsObject()) return true;
    for (const char* name : names)
      if (!remove(value.As<v8::Object>(), name)) return false;
    return true;
  };
  bool done = true;
  for (const char* name : kRemovedGlobals) done = done && remove(global, name);
  done = done && remove_members("Symbol", kRemovedSymbolMethods) &&
         remove_members("console", kRemovedConsoleMethods) &&
         remove_members("Intl", kRemovedIntlMembers) &&
         bound_builtins(context);
  if (!done)
    throw rule_syntax_error(
        "js non recoverable error: the script's context could not be prepared");
}

}  // namespace module_internal

}  // namespace wexanlu
