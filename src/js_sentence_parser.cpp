/*
 * Exposes the library's sentence parser to JavaScript. build_sentence_parser makes a
 * js_sentence_parser object, collects one or more grammars from its single argument, builds a
 * parser with fixed settings and the shared script engine, and stores it in the object's wrapper.
 * parse_sentence reads one string, runs the stored parser on it inside call_library and answers
 * the result's JSON text. Each refusal throws a TypeError and leaves no result.
 */
#include "js_sentence_parser.h"

#include <sstream>
#include <string>
#include <vector>

#include "entry_point_support.h"
#include "js_fst.h"
#include "wexanluapi/exceptions.h"
#include "wexanluapi/parameters.h"
#include "wexanluapi/v8_engine.h"

namespace wexanlu {

v8::Persistent<v8::Function> js_sentence_parser::constructor;
v8::Persistent<v8::FunctionTemplate> js_sentence_parser::class_template;

bool js_sentence_parser::Init(v8::Local<v8::Object> exports,
                              v8::Local<v8::Context> context) {
  return module_internal::set_up_class(
      exports, context, "js_sentence_parser", New,
      {{"parse_sentence", parse_sentence}}, class_template, constructor);
}

void js_sentence_parser::release_handles() {
  constructor.Reset();
  class_template.Reset();
}

void js_sentence_parser::New(const args_t& args) {
  module_internal::construct_wrapper(args, "js_sentence_parser", constructor,
                                     [](v8::Local<v8::Object> self) {
                                       (new js_sentence_parser())->Wrap(self);
                                     });
}

js_sentence_parser* js_sentence_parser::unwrap_instance(
    v8::Isolate* isolate, v8::Local<v8::Value> value) {
  return static_cast<js_sentence_parser*>(
      module_internal::wrapper_of(isolate, class_template, value));
}

void js_sentence_parser::parse_sentence(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  std::string text;
  // Requires exactly one argument that is a string and fills text with it; on false the handler
  // returns with no result.
  if (!js_fst::read_string_arguments(
          args, "Wrong number of arguments in parse_sentence:", 1,
          {{&text, "Only argument of parse_sentence is not a string"}}))
    return;
  js_sentence_parser* self = unwrap_instance(isolate, args.Holder());
  if (self == nullptr || !self->_sentence_parser)
    return module_internal::throw_type_error(
        isolate, "Calling parse_sentence on an sentence_parser that is empty");
  // The parse runs script code; the parser stays alive even if that code
  // could reach this wrapper.
  std::shared_ptr<sentence_parser_base> parser = self->_sentence_parser;
  std::string json;
  if (!module_internal::call_library(isolate, [&] {
        std::shared_ptr<result_base> result = parser->parse_sentence(text);
        // Unlike the generator, a parser that gives no result is an error: the value_error takes
        // call_library's failure path instead of answering null.
        if (!result) throw value_error("The parser gave no result");
        std::stringstream stream;
        result->get_json_result(stream, true);
        json = stream.str();
      }))
    return;
  v8::Local<v8::String> answer;
  // v8_string fails for a JSON text longer than one JavaScript string can hold; the message gives
  // its byte count.
  if (!module_internal::v8_string(isolate, json).ToLocal(&answer))
    return module_internal::throw_type_error(
        isolate, "The parse result of " + std::to_string(json.size()) +
                     " bytes is longer than the longest JavaScript string");
  args.GetReturnValue().Set(answer);
}

void js_sentence_parser::build_sentence_parser(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Object> result;
  // The object is made before the argument is checked; a refused argument leaves it unused.
  if (!module_internal::new_instance(isolate, constructor, "js_sentence_parser")
           .ToLocal(&result))
    return;
  js_sentence_parser* wrapper = unwrap_instance(isolate, result);
  if (wrapper == nullptr)
    return module_internal::throw_type_error(isolate, "Unknown error");
  if (args.Length() != 1)
    return module_internal::throw_count_error(
        isolate,
        "Wrong number of arguments in build_sentence_parser:", args.Length());
  std::vector<std::shared_ptr<fst_group_base>> grammars;
  // Any argument that cannot be turned into grammars gets this one TypeError, whatever went wrong.
  if (!js_fst::get_fsts_from_argument(args[0], isolate, grammars))
    return module_internal::throw_type_error(
        isolate,
        "Could not get fst or fst vector build_sentence_parser arguments");
  std::shared_ptr<sentence_parser_base> parser;
  if (!module_internal::call_library(isolate, [&] {
        // Settings fixed for every parser made here: script interpretation on, the process-wide
        // engine from v8_engine, and a max_states of 50.
        parsing_params_t params;
        params.max_states = 50;
        params.use_v8 = true;
        params.engine = v8_engine::get_v8_engine();
        parser = sentence_parser_base::build_sentence_parser(grammars, params);
      }))
    return;
  // The shared pointer is copied, so the wrapper and the local hold one parser.
  wrapper->set_sentence_parser(parser);
  args.GetReturnValue().Set(result);
}

}  // namespace wexanlu
