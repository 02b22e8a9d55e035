// The grammar wrapper: the JavaScript class js_fst, whose objects each hold
// one compiled grammar, and the module functions that hand grammars out or
// manage the process-wide store and the data directory.
//
// A js_fst object owns its wrapper (node::ObjectWrap deletes it when the
// garbage collector reclaims the object); the wrapper holds the grammar by
// shared pointer, shared with the store and with every parser built over it.
// A wrapper whose pointer is null is empty: construction always makes an
// empty one, and a module function stores the grammar only after its library
// call succeeded.
//
// Every entry point checks its argument count first, then each argument in
// order (strings are tested, never converted), and refuses with a TypeError
// of a fixed text; the library call runs in a try block that turns the
// library's errors into a TypeError carrying their JSON error document.  No
// entry point lets a C++ exception escape into V8.
//
// The argument helpers are also used by the parser and generator wrappers.
// They recognise a grammar argument by the class that made it, not only by
// its "class_name" text, and they swallow the exceptions of script code that
// reading an argument runs (getters, proxy traps): such an argument is
// refused like any other wrong one.
#ifndef WEXANLU_SRC_JS_FST_H
#define WEXANLU_SRC_JS_FST_H

#include <node.h>
#include <node_object_wrap.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "wexanluapi/fst_group_base.h"

namespace wexanlu {

class js_fst : public node::ObjectWrap {
 public:
  using args_t = v8::FunctionCallbackInfo<v8::Value>;

  // Builds the class (methods save_fst, to_buffer) and sets exports.js_fst.
  static bool Init(v8::Local<v8::Object> exports,
                   v8::Local<v8::Context> context);
  // Drops the class's persistent handles; called while the isolate lives.
  static void release_handles();

  static void New(const args_t& args);

  // Methods (prototype, with the class's signature).
  static void save_fst(const args_t& args);
  static void to_buffer(const args_t& args);

  // Module functions.
  static void read_fst_from_uri(const args_t& args);
  static void remove_from_memory(const args_t& args);
  static void compile_fst_from_text(const args_t& args);
  static void load_fst_from_fst_file(const args_t& args);
  static void set_data_dir(const args_t& args);
  static void change_locale(const args_t& args);
  static void reset_memory(const args_t& args);
  static void set_fst_error_behavior(const args_t& args);
  static void syntax_check(const args_t& args);
  static void union_fst(const args_t& args);
  static void num_fsts_in_mem(const args_t& args);

  // Argument helpers; each returns false when it refuses the value.
  static bool get_string_from_value(v8::Local<v8::Value> value,
                                    v8::Isolate* isolate, std::string& out);
  // One string argument and the sentence that refuses it.
  struct string_argument_t {
    std::string* value;
    const char* refusal;
    // A rule text: refused by its length in UTF-8 (check_rule_text_size)
    // before it is copied.
    bool rule_text = false;
  };
  // The shared check of an entry point whose arguments are all strings: the
  // count (at least `least`, at most one per entry of `strings`) is checked
  // first and refused with `count_text` followed by the count, then each
  // argument given, in order, with its own refusal.  False after a refusal.
  static bool read_string_arguments(
      const args_t& args, const char* count_text, int least,
      std::initializer_list<string_argument_t> strings);
  static bool get_string_from_args_index(const args_t& args, int index,
                                         v8::Isolate* isolate,
                                         std::string& out);
  static bool get_string_vector_from_argument(v8::Local<v8::Value> value,
                                              v8::Isolate* isolate,
                                              std::vector<std::string>& out);
  static bool get_string_vector_from_array(v8::Local<v8::Array>& array,
                                           v8::Isolate* isolate,
                                           std::vector<std::string>& out);
  static bool get_fst_from_object(v8::Local<v8::Object>& object,
                                  v8::Isolate* isolate,
                                  std::shared_ptr<fst_group_base>& out);
  static bool get_fsts_from_argument(
      v8::Local<v8::Value> value, v8::Isolate* isolate,
      std::vector<std::shared_ptr<fst_group_base>>& out);
  static bool get_fsts_from_array(
      v8::Local<v8::Array>& array, v8::Isolate* isolate,
      std::vector<std::shared_ptr<fst_group_base>>& out);

  // The js_fst wrapper of `value` when a js_fst made it; null otherwise
  // (also for a plain object whose "class_name" is "js_fst").
  static js_fst* unwrap_instance(v8::Isolate* isolate,
                                 v8::Local<v8::Value> value);

  std::shared_ptr<fst_group_base> get_fst() const { return _fst; }
  void set_fst(std::shared_ptr<fst_group_base> fst) { _fst = std::move(fst); }

  static v8::Persistent<v8::Function> constructor;
  static v8::Persistent<v8::FunctionTemplate> class_template;
  // The data directory given to the last set_data_dir that passed its
  // checks; read by change_locale.
  static std::string _data_dir;

 private:
  js_fst() = default;
  ~js_fst() override = default;

  std::shared_ptr<fst_group_base> _fst;
};

}  // namespace wexanlu

#endif  // WEXANLU_SRC_JS_FST_H
