// The sentence-generator wrapper: the JavaScript class
// js_sentence_generator, whose objects each hold one generator over a
// grammar, with build_sentence_generator, which makes one from a js_fst, and
// generate_sentence, which answers with the next sentence's result JSON.
//
// The module defines the class but does not register it: init neither calls
// Init nor exports build_sentence_generator, so generation is not reachable
// from the module's JavaScript.  (The build has a testing variant of the
// module that does register both, for the generator's own tests.)
//
// Ownership and errors are as for js_sentence_parser.  A grammar argument is
// accepted only when js_fst made it and it holds a grammar.
#ifndef WEXANLU_SRC_JS_SENTENCE_GENERATOR_H
#define WEXANLU_SRC_JS_SENTENCE_GENERATOR_H

#include <node.h>
#include <node_object_wrap.h>

#include <memory>

#include "wexanluapi/sentence_generator_base.h"

namespace wexanlu {

class js_sentence_generator : public node::ObjectWrap {
 public:
  using args_t = v8::FunctionCallbackInfo<v8::Value>;

  // Builds the class and sets exports.js_sentence_generator.  Without
  // `with_methods` the prototype gets no method; with it, generate_sentence
  // is installed with the class's signature.
  static bool Init(v8::Local<v8::Object> exports,
                   v8::Local<v8::Context> context, bool with_methods = false);
  static void release_handles();

  static void New(const args_t& args);
  static void build_sentence_generator(const args_t& args);
  static void generate_sentence(const args_t& args);

  static js_sentence_generator* unwrap_instance(v8::Isolate* isolate,
                                                v8::Local<v8::Value> value);

  std::shared_ptr<sentence_generator_base> get_sentence_generator() const {
    return _sentence_generator;
  }
  void set_sentence_generator(
      std::shared_ptr<sentence_generator_base> generator) {
    _sentence_generator = std::move(generator);
  }

  static v8::Persistent<v8::Function> constructor;
  static v8::Persistent<v8::FunctionTemplate> class_template;

 private:
  js_sentence_generator() = default;
  ~js_sentence_generator() override = default;

  std::shared_ptr<sentence_generator_base> _sentence_generator;
};

}  // namespace wexanlu

#endif  // WEXANLU_SRC_JS_SENTENCE_GENERATOR_H
