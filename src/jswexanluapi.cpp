// The Node.js module jswexanlu: its module record and init.
//
// Loading the module file registers the record (a static initialiser);
// Node.js then calls init with the module's exports, which sets up the
// classes js_fst and js_sentence_parser and exports thirteen functions.  The
// generator class is defined but not registered (see js_sentence_generator.h).
//
// The module keeps process-wide state (the library's transducer store and
// stop-word lists, the classes' persistent handles), so it serves one
// JavaScript thread at a time: a second thread (a worker) that loads it while
// another thread's environment holds it gets an Error.  The handles are
// released by a cleanup hook of the environment that loaded the module,
// while its isolate still lives; then another environment may load it.
//
// OpenFst errors are made non-fatal as the module loads: by default OpenFst
// ends the process on an error, and a grammar the toolkit cannot process
// would end the Node.js process with it.  With the flag off the library
// reports such a grammar as an fst_exception, which reaches JavaScript as a
// TypeError like every other library error.
#include <node.h>

#include <mutex>

#include "js_fst.h"
#include "entry_point_support.h"
#include "js_sentence_generator.h"
#include "js_sentence_parser.h"
#include "v8_census.h"
#include "wexanluapi/fst_group_base.h"

namespace wexanlu {

namespace {

// The isolate whose environment holds the module; null when none does.
// Threads may load the module at the same time, hence the lock.
std::mutex owner_mutex;
v8::Isolate* owner_isolate = nullptr;

void release_module_handles(void*) {
  js_fst::release_handles();
  js_sentence_parser::release_handles();
  js_sentence_generator::release_handles();
  module_internal::release_script_templates();
  std::lock_guard<std::mutex> lock(owner_mutex);
  owner_isolate = nullptr;
}

// Makes `isolate` the owner unless another one is; false then.
bool take_ownership(v8::Isolate* isolate) {
  std::lock_guard<std::mutex> lock(owner_mutex);
  if (owner_isolate == isolate) return true;
  if (owner_isolate != nullptr) return false;
  owner_isolate = isolate;
  node::AddEnvironmentCleanupHook(isolate, release_module_handles, nullptr);
  return true;
}

struct export_t {
  const char* name;
  v8::FunctionCallback callback;
};

const export_t kFunctions[] = {
    {"read_fst_from_uri", js_fst::read_fst_from_uri},
    {"remove_from_memory", js_fst::remove_from_memory},
    {"compile_fst_from_text", js_fst::compile_fst_from_text},
    {"load_fst_from_fst_file", js_fst::load_fst_from_fst_file},
    {"set_data_dir", js_fst::set_data_dir},
    {"change_locale", js_fst::change_locale},
    {"reset_memory", js_fst::reset_memory},
    {"set_fst_error_behavior", js_fst::set_fst_error_behavior},
    {"build_sentence_parser", js_sentence_parser::build_sentence_parser},
    {"syntax_check", js_fst::syntax_check},
    {"union_fst", js_fst::union_fst},
    {"num_fsts_in_mem", js_fst::num_fsts_in_mem},
#ifdef WEXANLU_EXPORT_CENSUS
    {"builtin_census", module_internal::builtin_census},
#endif
#ifdef WEXANLU_EXPORT_GENERATOR
    {"build_sentence_generator",
     js_sentence_generator::build_sentence_generator},
#endif
};

bool export_function(v8::Local<v8::Object> exports,
                     v8::Local<v8::Context> context, const export_t& entry) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::FunctionTemplate> tpl =
      v8::FunctionTemplate::New(isolate, entry.callback);
  v8::Local<v8::Function> function;
  v8::Local<v8::String> name;
  if (!tpl->GetFunction(context).ToLocal(&function) ||
      !v8::String::NewFromUtf8(isolate, entry.name).ToLocal(&name))
    return false;
  function->SetName(name);
  return exports->Set(context, name, function).FromMaybe(false);
}

void init(v8::Local<v8::Object> exports, v8::Local<v8::Value> /*module*/,
          v8::Local<v8::Context> context, void* /*priv*/) {
  v8::Isolate* isolate = context->GetIsolate();
  if (!take_ownership(isolate)) {
    isolate->ThrowException(v8::Exception::Error(
        v8::String::NewFromUtf8Literal(
            isolate,
            "jswexanlu is loaded by another thread of this process; it can "
            "serve one thread at a time")));
    return;
  }
  fst_group_base::set_fst_error_behavior();

  if (!js_fst::Init(exports, context)) return;
  if (!js_sentence_parser::Init(exports, context)) return;
  for (const export_t& entry : kFunctions)
    if (!export_function(exports, context, entry)) return;
#ifdef WEXANLU_EXPORT_GENERATOR
  js_sentence_generator::Init(exports, context, true);
#endif
}

}  // namespace

}  // namespace wexanlu

extern "C" {

static node::node_module _module = {
    NODE_MODULE_VERSION,  // the ABI of the Node.js whose headers we build with
    0,                    // flags
    nullptr,              // shared-object handle, filled by Node.js
    "../src/jswexanluapi",
    nullptr,              // no plain register function
    wexanlu::init,        // (exports, module, context, priv)
    "jswexanlu",
    nullptr,              // private data
    nullptr,              // next record, filled by Node.js
};

static void _register_jswexanlu(void) __attribute__((constructor));
static void _register_jswexanlu(void) { node_module_register(&_module); }

// Node.js looks for this name when a loading finds no fresh record: the
// library stays mapped after the environment that loaded it first is gone
// (a worker that exited), so its static initialiser does not run again.
NODE_MODULE_EXPORT void NODE_MODULE_INITIALIZER(v8::Local<v8::Object> exports,
                                                v8::Local<v8::Value> module,
                                                v8::Local<v8::Context> context) {
  wexanlu::init(exports, module, context, nullptr);
}

}  // extern "C"
