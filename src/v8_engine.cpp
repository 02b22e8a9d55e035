// The script engine: runs the program written for one parse on the host's
// V8 isolate and hands back the JSON text of the globals it leaves.
//
// Each call makes a fresh context, so the only globals besides the standard
// built-ins (not enumerable) are those of the fixed wrapper text and those
// the program creates.  The wrapper defines RecursiveTrimFunction,
// ParsedVarStack and WrapperObject and runs the program as
// WrapperObject.RunFunction, so "this" at the program's top is the wrapper
// object.  After the run the engine deletes WrapperObject and ParsedVarStack,
// trims every string reachable from the globals, and stringifies the global
// object with the context's own JSON.stringify, which drops functions (so
// RecursiveTrimFunction never shows): what remains is exactly the globals
// the program made.
//
// The program comes from a grammar's JavaScript blocks, so it may do
// anything a script can: replace JSON, define throwing getters on globals,
// make globals undeletable.  Every V8 call that can run script code or fail
// is checked; a failure before the JSON exists is an error to the caller
// (rule_syntax_error), never an abort of the process.  Deleting the globals
// once the JSON has been taken only hastens their collection (the context is
// dropped anyway), so it is best effort: a global the host put there that
// cannot be deleted (node --expose-gc installs "gc") changes nothing.
#include "wexanluapi/v8_engine.h"

#include <v8.h>

#include <climits>
#include <iostream>
#include <string>

#include "wexanluapi/exceptions.h"

namespace internal {

const char kWrapperPrefix[] =
    "RecursiveTrimFunction = function(a) {\n"
    "if (typeof a == 'object') {\n"
    "for (var k in a) {\n"
    "if (a.hasOwnProperty(k)) {\n"
    "if (typeof a[k] == 'string') {\n"
    "a[k] = a[k].trim();\n"
    "} else if (typeof a[k] == 'object') {\n"
    "RecursiveTrimFunction(a[k]);\n"
    "}\n"
    "}\n"
    "}\n"
    "}\n"
    "}\n"
    ";ParsedVarStack = [];WrapperObject = new Object();\n"
    "WrapperObject.RunFunction = function() {\n";
const char kWrapperSuffix[] = "};\nWrapperObject.RunFunction();";

// The program inside its wrapper.
std::string preprocess_script_source(const std::string& script) {
  return kWrapperPrefix + script + kWrapperSuffix;
}

// Writes the assertion line and fails the call with its text.
[[noreturn]] void assertion_failed(const std::string& text) {
  std::cerr << "Assertion error: " << text << std::endl;
  throw rule_syntax_error(text);
}

// Fails a step whose V8 call threw (or gave nothing): the step's text and
// V8's message.
[[noreturn]] void step_failed(v8::Isolate* isolate, v8::TryCatch& try_catch,
                              const char* step) {
  std::string text = try_catch.CanContinue() ? "js recoverable error: "
                                             : "js non recoverable error: ";
  text += step;
  v8::Local<v8::Message> message = try_catch.Message();
  if (message.IsEmpty()) {
    text += ": js engine gave an empty error message";
  } else {
    v8::String::Utf8Value utf8(isolate, message->Get());
    if (*utf8 == nullptr || utf8.length() == 0)
      text += ": js engine gave an empty string error message";
    else
      text += ": " + std::string(*utf8, static_cast<size_t>(utf8.length()));
  }
  throw rule_syntax_error(text);
}

v8::Local<v8::String> name_string(v8::Isolate* isolate, const char* name) {
  v8::Local<v8::String> result;
  if (!v8::String::NewFromUtf8(isolate, name).ToLocal(&result))
    assertion_failed("Trying to get utf8 string from wrapperobject returned empty");
  return result;
}

// Deletes one of the wrapper's own globals before the JSON is taken; one
// that stays would show in the meaning, so failing to delete it is an error.
void remove_from_global(v8::Local<v8::Context>& context, const char* name) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Object> global = context->Global();
  v8::Local<v8::String> key = name_string(isolate, name);
  v8::Maybe<bool> deleted = global->Delete(context, key);
  if (deleted.IsNothing())
    assertion_failed("Deleting wrapper object returned an IsNothing");
  if (!deleted.FromJust())
    assertion_failed("Deleting wrapper object returned false");
}

// The function a global holds, or an assertion failure with `missing`.
v8::Local<v8::Function> function_property(v8::Local<v8::Context>& context,
                                          v8::TryCatch& try_catch,
                                          v8::Local<v8::Object> object,
                                          const char* name,
                                          const char* missing,
                                          const char* step) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::String> key = name_string(isolate, name);
  v8::Maybe<bool> has = object->Has(context, key);
  if (has.IsNothing()) step_failed(isolate, try_catch, step);
  if (!has.FromJust()) assertion_failed(missing);
  v8::Local<v8::Value> value;
  if (!object->Get(context, key).ToLocal(&value))
    step_failed(isolate, try_catch, step);
  if (!value->IsFunction()) assertion_failed(missing);
  return value.As<v8::Function>();
}

void run_recursive_trim(v8::Local<v8::Context>& context,
                        v8::TryCatch& try_catch) {
  const char step[] = "Exception thrown by JS while trying to run recursive trim";
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Object> global = context->Global();
  v8::Local<v8::Function> trim = function_property(
      context, try_catch, global, "RecursiveTrimFunction",
      "global object does not have RecursiveTrimFunctionfunction", step);
  v8::Local<v8::Value> argv[] = {global};
  if (trim->Call(context, global, 1, argv).IsEmpty())
    step_failed(isolate, try_catch, step);
}

void get_json_result(v8::Local<v8::Context>& context, std::string& json_result,
                     v8::TryCatch& try_catch) {
  const char step[] = "Exception thrown by JS while trying retrieve json result";
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Object> global = context->Global();
  v8::Local<v8::String> json_key = name_string(isolate, "JSON");
  v8::Maybe<bool> has_json = global->Has(context, json_key);
  if (has_json.IsNothing()) step_failed(isolate, try_catch, step);
  if (!has_json.FromJust())
    assertion_failed("global object does not have JSON field");
  v8::Local<v8::Value> json_value;
  if (!global->Get(context, json_key).ToLocal(&json_value))
    step_failed(isolate, try_catch, step);
  v8::Local<v8::Object> json;
  if (!json_value->ToObject(context).ToLocal(&json))
    step_failed(isolate, try_catch, step);
  v8::Local<v8::Function> stringify =
      function_property(context, try_catch, json, "stringify",
                        "json object does not have stringify function", step);
  v8::Local<v8::Value> argv[] = {global};
  v8::Local<v8::Value> text;
  if (!stringify->Call(context, json, 1, argv).ToLocal(&text))
    step_failed(isolate, try_catch, step);
  // A replaced stringify, or a toJSON on the global object, may give
  // undefined or a non-string: that is no JSON text.
  if (!text->IsString())
    throw rule_syntax_error(
        std::string("js recoverable error: ") + step +
        ": JSON.stringify of the globals did not give a string");
  v8::String::Utf8Value utf8(isolate, text);
  if (*utf8 == nullptr)
    throw rule_syntax_error(std::string("js recoverable error: ") + step +
                            ": the JSON text could not be read");
  // The text ends at its first NUL: the standard stringify writes none (it
  // escapes one held in a string), so only a replaced stringify can put one
  // there, and what follows it is not part of the answer.
  json_result.assign(*utf8);
}

// Best effort: failures are ignored (see above).
void clear_props_from_object(v8::Local<v8::Object>& object,
                             v8::Local<v8::Context>& context,
                             v8::MaybeLocal<v8::Array>& names) {
  v8::Local<v8::Array> list;
  if (!names.ToLocal(&list)) return;
  const uint32_t length = list->Length();
  for (uint32_t i = 0; i < length; ++i) {
    v8::Local<v8::Value> name;
    if (!list->Get(context, i).ToLocal(&name)) continue;
    if (object->Delete(context, name).IsNothing()) continue;
  }
}

void clear_global_object(v8::Local<v8::Context>& context) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::Object> global = context->Global();
  v8::MaybeLocal<v8::Array> all = global->GetPropertyNames(context);
  clear_props_from_object(global, context, all);
  v8::MaybeLocal<v8::Array> own = global->GetOwnPropertyNames(context);
  clear_props_from_object(global, context, own);
}

void execute_with_current_thread_isolate(const std::string& source,
                                         std::string& json_result,
                                         v8::Local<v8::Context>& context) {
  v8::Isolate* isolate = context->GetIsolate();
  if (isolate == nullptr) throw value_error("could not get isoalte in execute");
  v8::TryCatch try_catch(isolate);

  // The whole program, NUL bytes included.
  v8::Local<v8::String> code;
  if (source.size() > static_cast<size_t>(INT_MAX) ||
      !v8::String::NewFromUtf8(isolate, source.data(),
                               v8::NewStringType::kNormal,
                               static_cast<int>(source.size()))
           .ToLocal(&code))
    assertion_failed("Getting source code as ut8f string returned empty");

  v8::Local<v8::Script> script;
  if (!v8::Script::Compile(context, code).ToLocal(&script))
    step_failed(isolate, try_catch,
                "Exception thrown by JS while trying to compile script");
  if (script->Run(context).IsEmpty())
    step_failed(isolate, try_catch,
                "Exception thrown by JS while trying to run js script");

  remove_from_global(context, "WrapperObject");
  remove_from_global(context, "ParsedVarStack");
  run_recursive_trim(context, try_catch);
  std::string json;
  get_json_result(context, json, try_catch);
  clear_global_object(context);
  json_result = json;
}

}  // namespace internal

v8_engine::v8_engine() = default;

// The engine holds no V8 handle: everything it makes lives in the handle
// scope of one call, so nothing is left for the process's exit.
v8_engine::~v8_engine() = default;

v8_engine* v8_engine::get_v8_engine() {
  static v8_engine engine;
  return &engine;
}

void v8_engine::execute(std::string& script, std::string& json_result) {
  const std::string source = internal::preprocess_script_source(script);
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  if (isolate == nullptr) throw value_error("could not get isoalte in execute");
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  if (context.IsEmpty())
    throw rule_syntax_error(
        "js non recoverable error: a context for the script could not be made");
  // Entered for the call and left on every way out, exceptions included.
  v8::Context::Scope context_scope(context);
  internal::execute_with_current_thread_isolate(source, json_result, context);
}
