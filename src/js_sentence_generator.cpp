/*
 * Exposes a grammar-driven sentence generator to JavaScript. build_sentence_generator makes an
 * empty js_sentence_generator object through the stored constructor, checks its two arguments (a
 * js_fst grammar and a bool), builds the library generator and stores it in that object's wrapper.
 * generate_sentence asks the stored generator for one result per call and answers its JSON text,
 * or null when it gives none. Init fills the two static handles, new_instance uses constructor,
 * unwrap_instance uses class_template, and release_handles empties both.
 */
#include "js_sentence_generator.h"

#include <sstream>

#include "entry_point_support.h"
#include "js_fst.h"

namespace wexanlu {

v8::Persistent<v8::Function> js_sentence_generator::constructor;
// Passed to wrapper_of, whose result is cast to this class, so only objects of this template reach
// the cast.
v8::Persistent<v8::FunctionTemplate> js_sentence_generator::class_template;

namespace {

// Shared text for every refusal meaning the argument is no grammar wrapper: a class_name that
// reads otherwise, a reading that threw, or an object js_fst::unwrap_instance does not accept.
const char kNotAJsFst[] =
    "Object passed to build_sentence_generator is not of type js_fst";

// Why the object's "class_name" refuses it as a grammar, or null.  Script
// code run while reading it (a getter, a proxy trap, a toString) refuses it
// too; its exception is dropped here, before the caller throws its own.
const char* class_name_refusal(v8::Isolate* isolate,
                               v8::Local<v8::Object> object) {
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::String> key =
      v8::String::NewFromUtf8Literal(isolate, "class_name");
  v8::Maybe<bool> has = object->Has(context, key);
  if (has.IsNothing()) return kNotAJsFst;
  if (!has.FromJust())
    return "Object argument passed to build_sentence_generator does not have "
           "a  class_name field.";
  v8::Local<v8::Value> value;
  v8::Local<v8::String> text;
  if (!object->Get(context, key).ToLocal(&value) ||
      !value->ToString(context).ToLocal(&text))
    return kNotAJsFst;
  v8::String::Utf8Value utf8(isolate, text);
  // The length is passed so the whole UTF-8 text is compared: "js_fst" followed by a NUL and more
  // characters is longer than six bytes and is refused, where a C-string comparison would stop at
  // the NUL. A null buffer means the conversion failed.
  if (*utf8 == nullptr ||
      std::string(*utf8, static_cast<size_t>(utf8.length())) != "js_fst")
    return kNotAJsFst;
  return nullptr;
}

}  // namespace

bool js_sentence_generator::Init(v8::Local<v8::Object> exports,
                                 v8::Local<v8::Context> context,
                                 bool with_methods) {
  if (with_methods)
    return module_internal::set_up_class(
        exports, context, "js_sentence_generator", New,
        {{"generate_sentence", generate_sentence}}, class_template,
        constructor);
  return module_internal::set_up_class(exports, context,
                                       "js_sentence_generator", New, {},
                                       class_template, constructor);
}

void js_sentence_generator::release_handles() {
  constructor.Reset();
  class_template.Reset();
}

// Each construction wraps a fresh wrapper holding no generator; generate_sentence refuses such an
// object as empty until build_sentence_generator sets one.
void js_sentence_generator::New(const args_t& args) {
  module_internal::construct_wrapper(
      args, "js_sentence_generator", constructor,
      [](v8::Local<v8::Object> self) {
        (new js_sentence_generator())->Wrap(self);
      });
}

js_sentence_generator* js_sentence_generator::unwrap_instance(
    v8::Isolate* isolate, v8::Local<v8::Value> value) {
  return static_cast<js_sentence_generator*>(
      module_internal::wrapper_of(isolate, class_template, value));
}

void js_sentence_generator::build_sentence_generator(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Object> result;
  // The instance is made before any argument is checked; when a check below throws, it is dropped
  // unused.
  if (!module_internal::new_instance(isolate, constructor,
                                     "js_sentence_generator")
           .ToLocal(&result))
    return;
  js_sentence_generator* wrapper = unwrap_instance(isolate, result);
  if (wrapper == nullptr)
    return module_internal::throw_type_error(isolate, "Unknown error");
  if (args.Length() != 2)
    return module_internal::throw_count_error(
        isolate, "Wrong number of arguments in build_sentence_generator:",
        args.Length());
  if (!args[0]->IsObject())
    return module_internal::throw_type_error(
        isolate, "First argument of build_sentence_generator is not an object");
  v8::Local<v8::Object> object = args[0].As<v8::Object>();
  // The grammar's class_name is read before the bool is checked, so a bad grammar is reported even
  // when the second argument is wrong too.
  const char* refusal = class_name_refusal(isolate, object);
  if (refusal != nullptr)
    return module_internal::throw_type_error(isolate, refusal);
  if (!args[1]->IsBoolean())
    return module_internal::throw_type_error(
        isolate, "Second argument of build_sentence_generator is not a bool");
  // Only the value true selects random generation.
  const bool random = args[1]->IsTrue();
  js_fst* grammar_wrapper = js_fst::unwrap_instance(isolate, object);
  // The name check passes any object whose class_name reads "js_fst"; only an object
  // unwrap_instance accepts goes on.
  if (grammar_wrapper == nullptr)
    return module_internal::throw_type_error(isolate, kNotAJsFst);
  std::shared_ptr<fst_group_base> grammar = grammar_wrapper->get_fst();
  if (!grammar)
    return module_internal::throw_type_error(
        isolate,
        "fst passed to build_sentence_generator contains an empty fst");
  std::shared_ptr<sentence_generator_base> generator;
  // Library failures are left to call_library; when it reports one, the handler returns and the
  // wrapper keeps no generator.
  if (!module_internal::call_library(isolate, [&] {
        generator =
            sentence_generator_base::build_sentence_generator(grammar, random);
      }))
    return;
  wrapper->set_sentence_generator(generator);
  args.GetReturnValue().Set(result);
}

void js_sentence_generator::generate_sentence(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  if (args.Length() != 0)
    return module_internal::throw_count_error(
        isolate, "Wrong number of arguments in parse_sentence:", args.Length());
  js_sentence_generator* self = unwrap_instance(isolate, args.Holder());
  if (self == nullptr || !self->_sentence_generator)
    return module_internal::throw_type_error(
        isolate,
        "Calling parse_sentence on an sentence_generator that is empty");
  // A local copy keeps the generator alive through the library call, whatever happens to the
  // wrapper's pointer meanwhile.
  std::shared_ptr<sentence_generator_base> generator = self->_sentence_generator;
  std::string json;
  bool have_result = false;
  if (!module_internal::call_library(isolate, [&] {
        std::shared_ptr<result_base> result = generator->generate_sentence();
        // A thorough generator that has given every path hands back none.
        if (!result) return;
        std::stringstream stream;
        result->get_json_result(stream, true);
        json = stream.str();
        have_result = true;
      }))
    return;
  // An exhausted generator answers null rather than an error, so a caller can loop until null.
  if (!have_result) return args.GetReturnValue().SetNull();
  v8::Local<v8::String> answer;
  if (module_internal::v8_string(isolate, json).ToLocal(&answer))
    args.GetReturnValue().Set(answer);
}

}  // namespace wexanlu
