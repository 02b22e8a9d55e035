/*
 * Binds compiled grammars to the JavaScript class js_fst and exports the module functions that
 * make, save, unite and manage them. A function that hands out a grammar first makes an empty
 * js_fst result through make_result, then checks its arguments, then runs the library call through
 * hand_out, which stores the grammar in the wrapper and returns the object only on success.
 * Arguments are read by the helpers at the end of the file, which test types without converting
 * and report each refusal with its own text. The store functions act on the process-wide state of
 * fst_group_base and the static _data_dir, so set_data_dir must have run before change_locale has
 * a directory to use.
 */
#include "js_fst.h"

#include <node_buffer.h>

#include <sstream>
#include <string>

#include "compiler.h"
#include "entry_point_support.h"
#include "regular_file.h"
#include "wexanluapi/exceptions.h"
#include "wexanluapi/stats.h"

namespace wexanlu {

// The two class handles are filled by Init and emptied by release_handles; every object test and
// construction reads them.
v8::Persistent<v8::Function> js_fst::constructor;
v8::Persistent<v8::FunctionTemplate> js_fst::class_template;
std::string js_fst::_data_dir;

namespace {

// Handed to the compiler when the caller gives no path of its own.
const char kDefaultRulePath[] = "/dummypath/dummyfile.rule";
const char kDefaultLocale[] = "en-us";
// The one refusal shared by save_fst and to_buffer for a receiver that holds no grammar.
const char kEmptyFst[] = "Calling save_fst on an fst that is empty";

// The module compiles and unites with minimisation only.
cmp_params_t module_compile_options() {
  cmp_params_t params;
  params.minimize = true;
  return params;
}

// The result object of a function that hands out a grammar, made before any
// argument is checked.  False (with an exception scheduled) when it cannot
// be made.
bool make_result(v8::Isolate* isolate, v8::Local<v8::Object>& object,
                 js_fst*& wrapper) {
  // The result is made before any argument is checked, so a failure to construct is reported ahead
  // of a wrong argument count.
  if (!module_internal::new_instance(isolate, js_fst::constructor, "js_fst")
           .ToLocal(&object))
    return false;
  // The object was just made by the constructor, so a null here means the class's construction did
  // not bind a wrapper.
  wrapper = js_fst::unwrap_instance(isolate, object);
  if (wrapper == nullptr) {
    module_internal::throw_type_error(isolate, "Unknown error");
    return false;
  }
  return true;
}

// Makes the grammar through the library's error translation; when that
// succeeds, the result object that make_result made holds it and becomes
// the call's return value.
template <typename Make>
void hand_out(const js_fst::args_t& args, v8::Local<v8::Object> result,
              js_fst* wrapper, Make&& make) {
  // The grammar goes into the wrapper only after the call returned normally; a throwing call
  // leaves the wrapper empty and the return value unset.
  std::shared_ptr<fst_group_base> grammar;
  if (!module_internal::call_library(args.GetIsolate(),
                                     [&] { grammar = make(); }))
    return;
  wrapper->set_fst(grammar);
  args.GetReturnValue().Set(result);
}

// Hands each element of a non-empty array to `take`, in order; false when
// the array is empty, an element cannot be read or `take` refuses one.  An
// element getter that throws refuses the array; its exception is dropped so
// that the entry point reports its own.
template <typename Take>
bool take_each_element(v8::Local<v8::Array>& array, v8::Isolate* isolate,
                       Take&& take) {
  // The length is read once before the loop; an element read through a getter that shortens the
  // array comes back undefined and is refused by `take`.
  const uint32_t length = array->Length();
  if (length == 0) return false;
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  for (uint32_t i = 0; i < length; ++i) {
    v8::Local<v8::Value> element;
    if (!array->Get(context, i).ToLocal(&element)) return false;
    if (!take(element)) return false;
  }
  return true;
}

// The folders of a data directory and locale, given to the store and the
// stop-word lists, then the stop words and the listed factory rules loaded.
void load_data_dir(const std::string& locale) {
  // With _data_dir "/data" and locale "en-us" the folders are "/data/en-us/factory_rules/" and
  // "/data/en-us/word_lists/"; both paths are set before the stop words and factories are loaded
  // from them.
  const std::string factory_folder =
      js_fst::_data_dir + "/" + locale + "/factory_rules/";
  const std::string word_list_folder =
      js_fst::_data_dir + "/" + locale + "/word_lists/";
  fst_group_base::set_factory_rule_path(factory_folder);
  fst_group_base::set_factory_word_lists_path(word_list_folder);
  fst_group_base::load_stop_words("stop_words");
  fst_group_base::pre_load_factories_in_memory();
}

}  // namespace

// --- Class ------------------------------------------------------------------

bool js_fst::Init(v8::Local<v8::Object> exports,
                  v8::Local<v8::Context> context) {
  return module_internal::set_up_class(
      exports, context, "js_fst", New,
      {{"save_fst", save_fst}, {"to_buffer", to_buffer}}, class_template,
      constructor);
}

void js_fst::release_handles() {
  constructor.Reset();
  class_template.Reset();
}

void js_fst::New(const args_t& args) {
  // After Wrap the JavaScript object owns the new wrapper, which starts with an empty grammar
  // pointer.
  module_internal::construct_wrapper(
      args, "js_fst", constructor,
      [](v8::Local<v8::Object> self) { (new js_fst())->Wrap(self); });
}

js_fst* js_fst::unwrap_instance(v8::Isolate* isolate,
                                v8::Local<v8::Value> value) {
  return static_cast<js_fst*>(
      module_internal::wrapper_of(isolate, class_template, value));
}

// --- Methods ----------------------------------------------------------------

void js_fst::save_fst(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  std::string path;
  if (!read_string_arguments(args, "Wrong number of arguments in save_fst:", 1,
                             {{&path, "Only argument of save_fst is not a string"}}))
    return;
  // The signature already limits the receiver to the class; the unwrap still returns null for an
  // object that has no bound wrapper.
  js_fst* self = unwrap_instance(isolate, args.Holder());
  if (self == nullptr || !self->_fst)
    return module_internal::throw_type_error(isolate, kEmptyFst);
  // The local copy of the shared pointer keeps the grammar alive for the whole library call.
  std::shared_ptr<fst_group_base> grammar = self->_fst;
  module_internal::call_library(isolate, [&] { grammar->save_fst(path); });
}

void js_fst::to_buffer(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  if (args.Length() != 0)
    return module_internal::throw_count_error(
        isolate, "Wrong number of arguments in to_buffer:", args.Length());
  js_fst* self = unwrap_instance(isolate, args.Holder());
  if (self == nullptr || !self->_fst)
    return module_internal::throw_type_error(isolate, kEmptyFst);
  std::shared_ptr<fst_group_base> grammar = self->_fst;
  std::string bytes;
  if (!module_internal::call_library(isolate, [&] {
        // A binary stream passes the dumped bytes through unchanged.
        std::stringstream stream(std::ios::in | std::ios::out |
                                 std::ios::binary);
        grammar->dump_fst_to_stream(stream);
        bytes = stream.str();
      }))
    return;
  v8::Local<v8::Object> buffer;
  // The bytes are copied into a new Node buffer; a failure to allocate it is reported with its own
  // text.
  if (!node::Buffer::Copy(isolate, bytes.data(), bytes.size())
           .ToLocal(&buffer))
    return module_internal::throw_type_error(isolate,
                                             "Could not create buffer");
  args.GetReturnValue().Set(buffer);
}

// --- Module functions that hand out a grammar -------------------------------

void js_fst::read_fst_from_uri(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Object> result;
  js_fst* wrapper = nullptr;
  if (!make_result(isolate, result, wrapper)) return;
  std::string uri;
  if (!read_string_arguments(
          args, "Wrong number of arguments in read_fst_from_fst_file:", 1,
          {{&uri, "Only argument of read_fst_from_fst_file is not a string"}}))
    return;
  hand_out(args, result, wrapper,
           [&] { return fst_group_base::read_open_fst_from_uri(uri); });
}

void js_fst::compile_fst_from_text(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Object> result;
  js_fst* wrapper = nullptr;
  if (!make_result(isolate, result, wrapper)) return;
  // Two or three arguments: the third, the rule path, keeps kDefaultRulePath when absent; the rule
  // text is measured against the size cap before it is copied.
  std::string text, uri, path = kDefaultRulePath;
  if (!read_string_arguments(
          args, "Wrong number of arguments in compile_fst_from_text:", 2,
          {{&text, "First argument of compile_fst_from_text is not a string", true},
           {&uri, "Second argument of compile_fst_from_text is not a string"},
           {&path, "Third argument of compile_fst_from_text is not a string"}}))
    return;
  hand_out(args, result, wrapper, [&] {
    cmp_params_t params = module_compile_options();
    return fst_group_base::compile_fst_from_text(params, text, uri, path);
  });
}

void js_fst::load_fst_from_fst_file(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Object> result;
  js_fst* wrapper = nullptr;
  if (!make_result(isolate, result, wrapper)) return;
  std::string path, uri;
  if (!read_string_arguments(
          args, "Wrong number of arguments in load_fst_from_fst_file:", 2,
          {{&path, "First argument of load_fst_from_fst_file is not a string"},
           {&uri, "Second argument of load_fst_from_fst_file is not a string"}}))
    return;
  hand_out(args, result, wrapper, [&] {
    // Only a regular file is opened: a FIFO, a device or a folder is
    // refused like a missing file, without blocking or being read.
    regular_file_stream in(path);
    if (!in.is_open())
      throw io_exception("Could not open: " + path + " for reading");
    return fst_group_base::read_fst_from_stream(in, uri);
  });
}

void js_fst::union_fst(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Object> result;
  js_fst* wrapper = nullptr;
  if (!make_result(isolate, result, wrapper)) return;
  // The count is checked after make_result, so the result object is made even for a call that is
  // refused here.
  if (args.Length() != 2)
    return module_internal::throw_count_error(
        isolate, "Wrong number of arguments in union_fst:", args.Length());
  std::vector<std::string> uris;
  // The first argument may be one string or a non-empty array of strings; any other value is
  // refused.
  if (!get_string_vector_from_argument(args[0], isolate, uris))
    return module_internal::throw_type_error(
        isolate, "First argument of union_fst is not a vector of uris");
  std::string name;
  if (!get_string_from_value(args[1], isolate, name))
    return module_internal::throw_type_error(
        isolate, "second argument of union_fst is not a string");
  hand_out(args, result, wrapper, [&] {
    cmp_params_t params = module_compile_options();
    return fst_group_base::fst_union(params, uris, name);
  });
}

void js_fst::syntax_check(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  // One or two arguments; nothing is returned on success, so the call yields undefined.
  std::string text, path = kDefaultRulePath;
  if (!read_string_arguments(
          args, "Wrong number of arguments in syntax_check:", 1,
          {{&text, "Only argument of syntax_check is not a string", true},
           {&path, "Second argument of syntax_check is not a string"}}))
    return;
  module_internal::call_library(isolate, [&] {
    cmp_params_t params = module_compile_options();
    fst_group_base::syntax_check(params, text, path);
  });
}

// --- Store and data directory -----------------------------------------------

void js_fst::remove_from_memory(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Object> result;
  // On success the caller receives a new empty js_fst, made before the arguments are checked.
  if (!module_internal::new_instance(isolate, constructor, "js_fst")
           .ToLocal(&result))
    return;
  std::string uri;
  if (!read_string_arguments(
          args, "Wrong number of arguments in remove_from_memory:", 1,
          {{&uri, "Only argument of remove_from_memory is not a string"}}))
    return;
  if (!module_internal::call_library(
          isolate, [&] { fst_group_base::remove_from_cache(uri); }))
    return;
  args.GetReturnValue().Set(result);
}

void js_fst::set_data_dir(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  // The locale defaults to kDefaultLocale when only the directory is given.
  std::string dir, locale = kDefaultLocale;
  if (!read_string_arguments(
          args, "Wrong number of arguments in save_data_dir:", 1,
          {{&dir, "First argument of set_data_dir is not a string"},
           {&locale, "Second argument of set_data_dir is not a string"}}))
    return;
  module_internal::call_library(isolate, [&] {
    // The directory is stored before loading begins, so it stays set even when the loading throws.
    _data_dir = dir;
    load_data_dir(locale);
  });
}

void js_fst::change_locale(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  std::string locale;
  if (!read_string_arguments(
          args, "Wrong number of arguments in change_locale:", 1,
          {{&locale, "Only argument of change_locale is not a string"}}))
    return;
  module_internal::call_library(isolate, [&] {
    // The factories of the old locale are unloaded before those of the new locale are loaded from
    // the stored directory.
    fst_group_base::un_load_factories_from_memory();
    load_data_dir(locale);
  });
}

void js_fst::reset_memory(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  if (args.Length() != 0)
    return module_internal::throw_count_error(
        isolate, "Wrong number of arguments in clear_cache:", args.Length());
  module_internal::call_library(isolate, [] {
    // The factory rules are loaded again right after the store is emptied, so they remain
    // available.
    fst_group_base::clear_cache();
    fst_group_base::pre_load_factories_in_memory();
  });
}

void js_fst::num_fsts_in_mem(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  if (args.Length() != 0)
    return module_internal::throw_count_error(
        isolate,
        "Wrong number of arguments in num_fsts_in_mem:", args.Length());
  cache_stats_t stats;
  // The count starts at zero before the library call fills the stats.
  stats.num_fsts_in_mem = 0;
  if (!module_internal::call_library(
          isolate, [&] { fst_group_base::get_cache_stats(stats); }))
    return;
  args.GetReturnValue().Set(v8::Integer::New(isolate, stats.num_fsts_in_mem));
}

void js_fst::set_fst_error_behavior(const args_t& args) {
  v8::Isolate* isolate = args.GetIsolate();
  if (args.Length() != 0)
    return module_internal::throw_count_error(
        isolate,
        "Wrong number of arguments in set_fst_error_behavior:", args.Length());
  module_internal::call_library(
      isolate, [] { fst_group_base::set_fst_error_behavior(); });
}

// --- Argument helpers -------------------------------------------------------

bool js_fst::get_string_from_value(v8::Local<v8::Value> value,
                                   v8::Isolate* isolate, std::string& out) {
  // Only real strings pass; no conversion is attempted, so no script code such as toString runs.
  if (value.IsEmpty() || !value->IsString()) return false;
  v8::String::Utf8Value text(isolate, value);
  if (*text == nullptr) return false;
  // For example, the JavaScript string "a\0b" gives "a".
  out = std::string(*text);  // up to the first NUL
  return true;
}


bool js_fst::read_string_arguments(
    const args_t& args, const char* count_text, int least,
    std::initializer_list<string_argument_t> strings) {
  v8::Isolate* isolate = args.GetIsolate();
  const int count = args.Length();
  // For compile_fst_from_text (least 2, three entries) one argument is refused with a count of 1
  // and four are refused with a count of 4.
  if (count < least || count > static_cast<int>(strings.size())) {
    module_internal::throw_count_error(isolate, count_text, count);
    return false;
  }
  int index = 0;
  for (const string_argument_t& argument : strings) {
    // Entries beyond the arguments given are skipped and keep the values their variables already
    // hold.
    if (index == count) break;
    // Only a string argument is measured here; any other value is refused by the type check below.
    if (argument.rule_text && args[index]->IsString()) {
      // A text over the cap is refused before its copy is made; the copy
      // would be as large again as the string itself.
      const int bytes = args[index].As<v8::String>()->Utf8Length(isolate);
      if (!module_internal::call_library(isolate, [&] {
            check_rule_text_size(static_cast<std::uint64_t>(bytes));
          }))
        return false;
    }
    if (!get_string_from_value(args[index++], isolate, *argument.value)) {
      module_internal::throw_type_error(isolate, argument.refusal);
      return false;
    }
  }
  return true;
}

bool js_fst::get_string_from_args_index(const args_t& args, int index,
                                        v8::Isolate* isolate,
                                        std::string& out) {
  // An index outside the argument list refuses rather than reading an undefined argument.
  if (index < 0 || index >= args.Length()) return false;
  return get_string_from_value(args[index], isolate, out);
}

bool js_fst::get_string_vector_from_argument(v8::Local<v8::Value> value,
                                             v8::Isolate* isolate,
                                             std::vector<std::string>& out) {
  out.clear();
  // A single string is accepted as a list of one; `out` is cleared first, so a refusal can leave
  // it partly filled only from an array.
  if (value->IsArray()) {
    v8::Local<v8::Array> array = value.As<v8::Array>();
    return get_string_vector_from_array(array, isolate, out);
  }
  std::string text;
  if (!get_string_from_value(value, isolate, text)) return false;
  out.push_back(text);
  return true;
}

bool js_fst::get_string_vector_from_array(v8::Local<v8::Array>& array,
                                          v8::Isolate* isolate,
                                          std::vector<std::string>& out) {
  // An empty array, or any element that is not a string, refuses the whole list.
  return take_each_element(array, isolate, [&](v8::Local<v8::Value> element) {
    std::string text;
    if (!get_string_from_value(element, isolate, text)) return false;
    out.push_back(text);
    return true;
  });
}

bool js_fst::get_fst_from_object(v8::Local<v8::Object>& object,
                                 v8::Isolate* isolate,
                                 std::shared_ptr<fst_group_base>& out) {
  // The class is checked first: an object that js_fst did not make is
  // refused without running any of its script code.
  js_fst* wrapper = unwrap_instance(isolate, object);
  if (wrapper == nullptr) return false;
  // The name is read only after the template check, so its getter can run only on a real js_fst
  // object.
  if (!module_internal::has_class_name(isolate, object, "js_fst")) return false;
  // An object that js_fst made but whose grammar is still empty is refused.
  if (!wrapper->_fst) return false;
  out = wrapper->_fst;
  return true;
}

bool js_fst::get_fsts_from_argument(
    v8::Local<v8::Value> value, v8::Isolate* isolate,
    std::vector<std::shared_ptr<fst_group_base>>& out) {
  out.clear();
  if (value->IsArray()) {
    v8::Local<v8::Array> array = value.As<v8::Array>();
    return get_fsts_from_array(array, isolate, out);
  }
  // A value that is neither an array nor an object, such as a string, is refused.
  if (!value->IsObject()) return false;
  v8::Local<v8::Object> object = value.As<v8::Object>();
  std::shared_ptr<fst_group_base> grammar;
  if (!get_fst_from_object(object, isolate, grammar)) return false;
  out.push_back(grammar);
  return true;
}

bool js_fst::get_fsts_from_array(
    v8::Local<v8::Array>& array, v8::Isolate* isolate,
    std::vector<std::shared_ptr<fst_group_base>>& out) {
  return take_each_element(array, isolate, [&](v8::Local<v8::Value> element) {
    // Every element must be a js_fst holding a grammar; the first one that fails refuses the whole
    // array.
    if (!element->IsObject()) return false;
    v8::Local<v8::Object> object = element.As<v8::Object>();
    std::shared_ptr<fst_group_base> grammar;
    if (!get_fst_from_object(object, isolate, grammar)) return false;
    out.push_back(grammar);
    return true;
  });
}

}  // namespace wexanlu
