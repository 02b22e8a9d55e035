// What every JavaScript entry point of the module shares: the TypeError
// that reports a refusal, the try block that turns a library exception into
// one, the set-up of a wrapper class, and the recognition of objects that a
// wrapper class really made.
//
// Each wrapper class (js_fst, js_sentence_parser, js_sentence_generator)
// keeps two static persistent handles: the class's function template, which
// tells its objects from look-alikes (FunctionTemplate::HasInstance), and
// its constructor function.  Both are plain v8::Persistent handles, whose
// destructors do nothing, and the module resets them in a cleanup hook of
// the Node.js environment, while the isolate still lives; a process that
// exits without that hook (process.exit) leaves them alone.
//
// Nothing here throws a C++ exception: failures are JavaScript exceptions
// scheduled on the isolate, and the functions say by their result whether
// the caller must return at once.
#ifndef WEXANLU_SRC_ENTRY_POINT_SUPPORT_H
#define WEXANLU_SRC_ENTRY_POINT_SUPPORT_H

#include <node.h>
#include <node_object_wrap.h>

#include <exception>
#include <functional>
#include <initializer_list>
#include <string>

#include "error_text.h"

namespace wexanlu {

namespace module_internal {

// A V8 string of the whole text (its explicit length, NUL bytes included);
// empty when V8 cannot make one (too long).
v8::MaybeLocal<v8::String> v8_string(v8::Isolate* isolate,
                                     const std::string& text);

// Releases the script engine's handles on the isolate (the module's clean-up
// runs it while the isolate lives).
void release_script_templates();

// Schedules a TypeError with the text; nothing while the isolate is
// terminating (the termination is left to end the caller's script).
void throw_type_error(v8::Isolate* isolate, const std::string& text);

// Schedules the TypeError of a wrong argument count: the entry point's fixed
// text followed at once by the count.
void throw_count_error(v8::Isolate* isolate, const char* fixed_text,
                       int count);

// Runs one library call.  An exception derived from std::exception becomes a
// TypeError carrying what() (for the library's own errors the JSON error
// document; for running out of memory the out-of-memory document, see
// error_text.h), anything else "Unknown error".  False when the call threw.
template <typename Call>
bool call_library(v8::Isolate* isolate, Call&& call) {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    throw_type_error(isolate, error_text(e));
  } catch (...) {
    throw_type_error(isolate, "Unknown error");
  }
  return false;
}

struct method_t {
  const char* name;
  v8::FunctionCallback callback;
};

// Builds (once per process; a later call reuses the template, so objects made
// before a second loading of the module stay recognised) the class template
// with one internal field, the class name and the prototype methods, each
// with the class's signature; resets `constructor` to the class's function in
// this context and sets exports[class_name] to it.  False, with an exception
// scheduled, when V8 refuses a step.
bool set_up_class(v8::Local<v8::Object> exports,
                  v8::Local<v8::Context> context, const char* class_name,
                  v8::FunctionCallback new_callback,
                  std::initializer_list<method_t> methods,
                  v8::Persistent<v8::FunctionTemplate>& class_template,
                  v8::Persistent<v8::Function>& constructor);

// The body of a wrapper class's constructor callback.  As a construct call:
// `wrap` binds a new empty wrapper to the receiver, which then gets the data
// property "class_name"; as a plain call: a new instance of `constructor`.
void construct_wrapper(const v8::FunctionCallbackInfo<v8::Value>& args,
                       const char* class_name,
                       const v8::Persistent<v8::Function>& constructor,
                       const std::function<void(v8::Local<v8::Object>)>& wrap);

// A new object of the class, as `new` would make it.  Empty, with an
// exception scheduled, when the class is not set up or construction fails.
v8::MaybeLocal<v8::Object> new_instance(
    v8::Isolate* isolate, const v8::Persistent<v8::Function>& constructor,
    const char* class_name);

// The wrapper bound to `value` when `value` is an object made by the class
// (known by its template, not by its "class_name" text) and a wrapper is
// bound to it; null otherwise.  Runs no script code.
node::ObjectWrap* wrapper_of(
    v8::Isolate* isolate,
    const v8::Persistent<v8::FunctionTemplate>& class_template,
    v8::Local<v8::Value> value);

// Whether object["class_name"] is a string equal to `class_name`.  A getter
// or proxy trap that throws makes the answer false; its exception is
// dropped.
bool has_class_name(v8::Isolate* isolate, v8::Local<v8::Object> object,
                    const char* class_name);

}  // namespace module_internal

}  // namespace wexanlu

#endif  // WEXANLU_SRC_ENTRY_POINT_SUPPORT_H
