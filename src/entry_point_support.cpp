/*
 * Implements the shared entry-point helpers declared in entry_point_support.h on top of V8's API.
 * Texts reach V8 through v8_string, which passes the explicit length so embedded NUL bytes
 * survive. Refusals go through throw_type_error, which every other helper here uses so that a
 * pending termination is never overwritten. set_up_class must run before new_instance or
 * construct_wrapper can make objects: it fills the two persistent handles that the constructor
 * callback, new_instance and wrapper_of read. Recognition works in two steps: wrapper_of trusts
 * only the class template, and has_class_name then reads the script-visible "class_name" property
 * under a TryCatch.
 */
#include "entry_point_support.h"

#include <climits>

namespace wexanlu {

namespace module_internal {

v8::MaybeLocal<v8::String> v8_string(v8::Isolate* isolate,
                                     const std::string& text) {
  // V8 takes the length as an int, so a text longer than INT_MAX bytes is refused here with an
  // empty result rather than truncated by the cast.
  if (text.size() > static_cast<size_t>(INT_MAX)) return {};
  return v8::String::NewFromUtf8(isolate, text.data(),
                                 v8::NewStringType::kNormal,
                                 static_cast<int>(text.size()));
}

void throw_type_error(v8::Isolate* isolate, const std::string& text) {
  // A termination that the host asked for (a vm time-out, a worker's
  // terminate()) while the call ran stays in effect: an exception thrown now
  // would replace it with one that the host's own try/catch could swallow.
  if (isolate->IsExecutionTerminating()) return;
  v8::Local<v8::String> message;
  if (!v8_string(isolate, text).ToLocal(&message)) {
    // Only a text beyond V8's string limit gets here.
    message = v8::String::NewFromUtf8Literal(isolate, "Unknown error");
  }
  isolate->ThrowException(v8::Exception::TypeError(message));
}

void throw_count_error(v8::Isolate* isolate, const char* fixed_text,
                       int count) {
  // The count follows the fixed text with no separator: "Wrong number of arguments in to_buffer:"
  // with a count of 2 gives "Wrong number of arguments in to_buffer:2".
  throw_type_error(isolate, fixed_text + std::to_string(count));
}

bool set_up_class(v8::Local<v8::Object> exports,
                  v8::Local<v8::Context> context, const char* class_name,
                  v8::FunctionCallback new_callback,
                  std::initializer_list<method_t> methods,
                  v8::Persistent<v8::FunctionTemplate>& class_template,
                  v8::Persistent<v8::Function>& constructor) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::String> name;
  if (!v8_string(isolate, class_name).ToLocal(&name)) return false;

  // When the template already exists the `methods` list and `new_callback` of this call are
  // ignored; only the constructor and the export are redone.
  if (class_template.IsEmpty()) {
    v8::Local<v8::FunctionTemplate> tpl =
        v8::FunctionTemplate::New(isolate, new_callback);
    tpl->SetClassName(name);
    // The single internal field is where ObjectWrap::Wrap stores the wrapper pointer that
    // wrapper_of reads back.
    tpl->InstanceTemplate()->SetInternalFieldCount(1);
    for (const method_t& m : methods) {
      // A scope per method frees that method's locals at the end of each turn. A refusal inside
      // the loop returns before class_template is reset, so the next call builds the template
      // again from scratch.
      v8::HandleScope scope(isolate);
      v8::Local<v8::String> method_name;
      if (!v8_string(isolate, m.name).ToLocal(&method_name)) return false;
      // The signature makes V8 throw a TypeError when a method is called on a receiver that this
      // template did not make, before the callback runs.
      v8::Local<v8::Signature> signature = v8::Signature::New(isolate, tpl);
      v8::Local<v8::FunctionTemplate> method = v8::FunctionTemplate::New(
          isolate, m.callback, v8::Local<v8::Value>(), signature);
      method->SetClassName(method_name);
      tpl->PrototypeTemplate()->Set(method_name, method, v8::None);
    }
    class_template.Reset(isolate, tpl);
  }

  v8::Local<v8::Function> function;
  if (!class_template.Get(isolate)->GetFunction(context).ToLocal(&function))
    return false;
  constructor.Reset(isolate, function);
  // A setter on `exports` that throws leaves Set with nothing, which FromMaybe turns into false
  // with that exception still pending.
  return exports->Set(context, name, function).FromMaybe(false);
}

void construct_wrapper(const v8::FunctionCallbackInfo<v8::Value>& args,
                       const char* class_name,
                       const v8::Persistent<v8::Function>& constructor,
                       const std::function<void(v8::Local<v8::Object>)>& wrap) {
  v8::Isolate* isolate = args.GetIsolate();
  // A call without `new` is redirected through new_instance, which re-enters this callback as a
  // construct call, so both forms end in the branch below.
  if (args.NewTarget()->IsUndefined()) {
    v8::Local<v8::Object> object;
    if (new_instance(isolate, constructor, class_name).ToLocal(&object))
      args.GetReturnValue().Set(object);
    return;
  }
  v8::Local<v8::Object> self = args.This();
  wrap(self);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::String> key =
      v8::String::NewFromUtf8Literal(isolate, "class_name");
  v8::Local<v8::String> value;
  if (!v8_string(isolate, class_name).ToLocal(&value)) return;
  // A data property of the object itself: a setter that script code put on
  // the prototype is not run.
  if (self->CreateDataProperty(context, key, value).IsNothing()) return;
  // The receiver becomes the result only when the property was created; otherwise the exception
  // from CreateDataProperty stays pending and nothing is returned.
  args.GetReturnValue().Set(self);
}

v8::MaybeLocal<v8::Object> new_instance(
    v8::Isolate* isolate, const v8::Persistent<v8::Function>& constructor,
    const char* class_name) {
  // The handle is empty before set_up_class has run and again after the module's clean-up has
  // reset it.
  if (constructor.IsEmpty()) {
    throw_type_error(isolate,
                     std::string("The class ") + class_name + " is not set up");
    return {};
  }
  return constructor.Get(isolate)->NewInstance(isolate->GetCurrentContext());
}

node::ObjectWrap* wrapper_of(
    v8::Isolate* isolate,
    const v8::Persistent<v8::FunctionTemplate>& class_template,
    v8::Local<v8::Value> value) {
  // The cheap checks come first, so HasInstance only sees a non-empty object.
  if (class_template.IsEmpty() || value.IsEmpty() || !value->IsObject())
    return nullptr;
  if (!class_template.Get(isolate)->HasInstance(value)) return nullptr;
  v8::Local<v8::Object> object = value.As<v8::Object>();
  // Guards the field read below for an object that passed HasInstance but has no internal field.
  if (object->InternalFieldCount() < 1) return nullptr;
  // Every object of the class is bound to its wrapper by the constructor
  // callback before any script code can see it.
  return static_cast<node::ObjectWrap*>(
      object->GetAlignedPointerFromInternalField(0));
}

bool has_class_name(v8::Isolate* isolate, v8::Local<v8::Object> object,
                    const char* class_name) {
  // The TryCatch is left without rethrowing, so any exception from a getter or trap is discarded
  // when this function returns.
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::String> key =
      v8::String::NewFromUtf8Literal(isolate, "class_name");
  if (!object->Has(context, key).FromMaybe(false)) return false;
  v8::Local<v8::Value> value;
  if (!object->Get(context, key).ToLocal(&value) || !value->IsString())
    return false;
  v8::String::Utf8Value text(isolate, value);
  // The value is compared at its full length, so "js_fst\0x" does not equal "js_fst"; a null
  // Utf8Value, when the conversion fails, also answers false.
  return *text != nullptr &&
         std::string(*text, static_cast<size_t>(text.length())) == class_name;
}

}  // namespace module_internal

}  // namespace wexanlu
