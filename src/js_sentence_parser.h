// The sentence-parser wrapper: the JavaScript class js_sentence_parser,
// whose objects each hold one parser over one or several grammars, and the
// module function build_sentence_parser that makes them.
//
// A js_sentence_parser object owns its wrapper (deleted with the object by
// node::ObjectWrap); the wrapper holds the parser by shared pointer, and the
// parser holds its grammars and a pointer to the process-wide script engine,
// which lives until process exit.  Every parser made here interprets with
// the script engine, so parse_sentence runs the generated program on the
// calling (JavaScript) thread.  Refusals and library errors are TypeErrors,
// as for js_fst.
#ifndef WEXANLU_SRC_JS_SENTENCE_PARSER_H
#define WEXANLU_SRC_JS_SENTENCE_PARSER_H

#include <node.h>
#include <node_object_wrap.h>

#include <memory>

#include "wexanluapi/sentence_parser_base.h"

namespace wexanlu {

class js_sentence_parser : public node::ObjectWrap {
 public:
  using args_t = v8::FunctionCallbackInfo<v8::Value>;

  // Builds the class (method parse_sentence) and sets
  // exports.js_sentence_parser.
  static bool Init(v8::Local<v8::Object> exports,
                   v8::Local<v8::Context> context);
  static void release_handles();

  static void New(const args_t& args);
  static void parse_sentence(const args_t& args);
  static void build_sentence_parser(const args_t& args);

  static js_sentence_parser* unwrap_instance(v8::Isolate* isolate,
                                             v8::Local<v8::Value> value);

  std::shared_ptr<sentence_parser_base>& get_sentence_parser() {
    return _sentence_parser;
  }
  void set_sentence_parser(std::shared_ptr<sentence_parser_base>& parser) {
    _sentence_parser = parser;
  }

  static v8::Persistent<v8::Function> constructor;
  static v8::Persistent<v8::FunctionTemplate> class_template;

 private:
  js_sentence_parser() = default;
  ~js_sentence_parser() override = default;

  std::shared_ptr<sentence_parser_base> _sentence_parser;
};

}  // namespace wexanlu

#endif  // WEXANLU_SRC_JS_SENTENCE_PARSER_H
