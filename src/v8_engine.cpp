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
//
// A program runs on the host's own isolate and thread, so it must not be able
// to stop the host: everything it makes run (the program, the promise jobs it
// leaves, the trimming, the JSON step, the clean-up of the globals) runs
// under limits.
// - Time: one long-lived watchdog thread terminates the isolate's script
//   execution (TerminateExecution) when a run takes longer than
//   kScriptTimeLimit.
// - Memory: while a program runs, a near-heap-limit callback stops it instead
//   of letting V8 end the process; it grants a little room so the
//   termination can take effect, and the old limit is restored afterwards,
//   once the program's garbage has been collected.
// - Promise jobs: the context has a microtask queue of its own, run to its
//   end right after the program, before the globals are read.  Jobs left
//   when the run ends (the program failed first, or a getter queued them
//   later) are dropped unrun; none ever reaches the host's queue.
// - The context has no FinalizationRegistry and no Atomics.waitAsync, through
//   which the grammar's code would run, or its jobs be queued, from the
//   host's event loop after the parse, and no WebAssembly, whose compiling
//   can crash Node.js in a context that Node.js did not make.
// A termination that the engine caused is cancelled before it returns, and
// the parse fails with a non-recoverable error that names the limit.
// Endless recursion needs nothing of this: V8 throws a RangeError.
#include "wexanluapi/v8_engine.h"

#include <v8.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace module_internal {

// How long one program may run, its promise jobs, trimming and JSON step
// included.  A meaning program runs in microseconds; this only stops one
// that is stuck.
constexpr std::chrono::milliseconds kScriptTimeLimit{1000};

#ifndef WEXANLU_NO_SCRIPT_LIMITS
constexpr bool kScriptLimits = true;

// Heap room granted past the limit to a program that reached it, enough for
// the termination to take effect.
constexpr size_t kHeapRoomPastLimit = size_t{32} << 20;

// The one watchdog thread of the process.  arm() starts the clock for a run
// on an isolate, disarm() stops it; past the deadline the thread terminates
// the isolate's execution.  It sleeps without a deadline while nothing is
// armed and is woken only then, so back-to-back runs cost a lock each and no
// thread switch: a later deadline found on waking is simply waited for.
class script_watchdog {
 public:
  using clock = std::chrono::steady_clock;

  void arm(v8::Isolate* isolate) {
    std::lock_guard<std::mutex> lock(mutex_);
    isolate_ = isolate;
    deadline_ = clock::now() + kScriptTimeLimit;
    fired_ = false;
    if (!started_) {
      // Never joined: it lives as long as the process, as the engine does.
      std::thread([this] { watch(); }).detach();
      started_ = true;
    } else if (idle_) {
      wake_.notify_one();
    }
  }

  // Ends the run; whether the watchdog terminated it.  No termination is
  // requested after this returns.
  bool disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    isolate_ = nullptr;
    return fired_;
  }

  bool fired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (isolate_ == nullptr) {
        idle_ = true;
        wake_.wait(lock);
        idle_ = false;
      } else if (clock::now() < deadline_) {
        wake_.wait_until(lock, deadline_);
      } else {
        isolate_->TerminateExecution();
        fired_ = true;
        isolate_ = nullptr;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  v8::Isolate* isolate_ = nullptr;  // the armed run's isolate, or none
  clock::time_point deadline_;
  bool fired_ = false;
  bool idle_ = false;
  bool started_ = false;
};

script_watchdog& watchdog() {
  // Never destroyed: its thread may still wait on it while the process exits.
  static script_watchdog* instance = new script_watchdog();
  return *instance;
}

// The microtask queue of one context.  The context keeps a bare pointer to
// it and V8 may follow that pointer for as long as the context exists, so
// the queue lives as long as the context: a weak handle frees it once the
// context has been collected.
struct context_jobs {
  explicit context_jobs(v8::Isolate* isolate)
      : queue(v8::MicrotaskQueue::New(isolate,
                                      v8::MicrotasksPolicy::kExplicit)) {}

  void bind(v8::Isolate* isolate, v8::Local<v8::Context> context) {
    owner.Reset(isolate, context);
    owner.SetWeak(this, context_collected, v8::WeakCallbackType::kParameter);
  }

  static void context_collected(
      const v8::WeakCallbackInfo<context_jobs>& info) {
    info.GetParameter()->owner.Reset();
    // Freed after the garbage collection, not inside it.
    info.SetSecondPassCallback(
        [](const v8::WeakCallbackInfo<context_jobs>& later) {
          delete later.GetParameter();
        });
  }

  std::unique_ptr<v8::MicrotaskQueue> queue;
  v8::Global<v8::Context> owner;
};

// One run of a program, from before its context is made until after its
// handles are gone: the limits, and the microtask queue of its context.
// Runs happen on the host's JavaScript thread one at a time, so the run in
// progress is a plain static.
class script_run {
 public:
  explicit script_run(v8::Isolate* isolate)
      : isolate_(isolate), jobs_(new context_jobs(isolate)) {
    watchdog().arm(isolate_);
    isolate_->AddNearHeapLimitCallback(near_heap_limit, this);
    active_ = this;
  }

  ~script_run() {
    active_ = nullptr;
    const bool stopped = watchdog().disarm() || out_of_memory_;
    if (stopped) isolate_->CancelTerminateExecution();
    // Jobs still queued (the program failed before they ran, or a getter
    // queued them later) are dropped unrun: with a termination pending, the
    // first job ends the whole queue.  A termination the host asked for is
    // left alone.
    if (!isolate_->IsExecutionTerminating()) {
      isolate_->TerminateExecution();
      jobs_->queue->PerformCheckpoint(isolate_);
      isolate_->CancelTerminateExecution();
    }
    if (!bound_) delete jobs_;
    if (out_of_memory_) {
      // The program's context is unreachable now: collect its garbage so
      // that the old limit fits again.
      isolate_->LowMemoryNotification();
    }
    isolate_->RemoveNearHeapLimitCallback(near_heap_limit, limit_before_);
    // The callback may have run again during that collection.
    if (out_of_memory_) isolate_->CancelTerminateExecution();
  }

  script_run(const script_run&) = delete;
  script_run& operator=(const script_run&) = delete;

  v8::MicrotaskQueue* queue() { return jobs_->queue.get(); }

  // From now on the context owns the queue.
  void bind(v8::Local<v8::Context> context) {
    jobs_->bind(isolate_, context);
    bound_ = true;
  }

  // What stopped the run in progress, or "" when no limit did.
  static std::string stop_reason() {
    if (active_ == nullptr) return "";
    if (active_->out_of_memory_)
      return "the script was stopped at the JavaScript heap limit";
    if (watchdog().fired())
      return "the script was stopped after running longer than its time "
             "limit of " +
             std::to_string(kScriptTimeLimit.count()) + " ms";
    return "";
  }

 private:
  static size_t near_heap_limit(void* data, size_t current_limit,
                                size_t /*initial_limit*/) {
    auto* self = static_cast<script_run*>(data);
    if (!self->out_of_memory_) self->limit_before_ = current_limit;
    self->out_of_memory_ = true;
    self->isolate_->TerminateExecution();
    // One large allocation can take the heap far past the limit: the room
    // is counted from what the heap holds.
    v8::HeapStatistics heap;
    self->isolate_->GetHeapStatistics(&heap);
    return std::max(current_limit, heap.total_heap_size()) + kHeapRoomPastLimit;
  }

  static script_run* active_;
  v8::Isolate* isolate_;
  context_jobs* jobs_;  // owned until bound to a context
  bool bound_ = false;
  bool out_of_memory_ = false;
  size_t limit_before_ = 0;  // 0: the limit was not raised
};

script_run* script_run::active_ = nullptr;

#else
// The engine without its limits (no watchdog, no heap callback, the host's
// microtask queue, every built-in), built only by the benchmark that
// measures what the limits cost a parse.
constexpr bool kScriptLimits = false;

class script_run {
 public:
  explicit script_run(v8::Isolate*) {}
  v8::MicrotaskQueue* queue() { return nullptr; }
  void bind(v8::Local<v8::Context>) {}
  static std::string stop_reason() { return ""; }
};
#endif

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

// Writes the assertion line and fails the call with its text.  A program
// can bring each of these about (by replacing JSON, say), so the error is a
// recoverable one of the program.
[[noreturn]] void assertion_failed(const std::string& text) {
  std::cerr << "Assertion error: " << text << std::endl;
  throw rule_syntax_error("js recoverable error: " + text);
}

// Fails a step whose V8 call threw (or gave nothing): the step's text and
// V8's message, or the limit that stopped the script.
[[noreturn]] void step_failed(v8::Isolate* isolate, v8::TryCatch& try_catch,
                              const char* step) {
  const bool terminated =
      try_catch.HasTerminated() || isolate->IsExecutionTerminating();
  std::string text = try_catch.CanContinue() && !terminated
                         ? "js recoverable error: "
                         : "js non recoverable error: ";
  text += step;
  const std::string limit = terminated ? script_run::stop_reason() : "";
  v8::Local<v8::Message> message = try_catch.Message();
  if (!limit.empty()) {
    text += ": " + limit;
  } else if (message.IsEmpty()) {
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

// Takes from the fresh context the built-ins through which a program would
// act on the host beyond its own parse:
// - FinalizationRegistry: its clean-up callbacks are run by the host's event
//   loop, after the parse;
// - Atomics.waitAsync: a timer settles its promise after the parse;
// - WebAssembly: compiling asks Node.js whether the context may, and Node.js
//   reads the answer from data that only its own contexts hold, so in this
//   context it is refused or the process crashes.
void remove_unsafe_builtins(v8::Local<v8::Context>& context) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Object> global = context->Global();
  auto remove = [&](v8::Local<v8::Object> object, const char* name) {
    return object->Delete(context, name_string(isolate, name)).FromMaybe(false);
  };
  v8::Local<v8::Value> atomics;
  bool done =
      remove(global, "FinalizationRegistry") && remove(global, "WebAssembly") &&
      global->Get(context, name_string(isolate, "Atomics")).ToLocal(&atomics) &&
      atomics->IsObject() && remove(atomics.As<v8::Object>(), "waitAsync");
  if (!done)
    throw rule_syntax_error(
        "js non recoverable error: the script's context could not be prepared");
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
  const char run_step[] = "Exception thrown by JS while trying to run js script";
  if (script->Run(context).IsEmpty()) step_failed(isolate, try_catch, run_step);
  // The promise jobs the program left run now, as part of it.
  if (kScriptLimits) {
    context->GetMicrotaskQueue()->PerformCheckpoint(isolate);
    if (try_catch.HasCaught() || isolate->IsExecutionTerminating())
      step_failed(isolate, try_catch, run_step);
  }

  remove_from_global(context, "WrapperObject");
  remove_from_global(context, "ParsedVarStack");
  run_recursive_trim(context, try_catch);
  std::string json;
  get_json_result(context, json, try_catch);
  clear_global_object(context);
  json_result = json;
}

}  // namespace module_internal

v8_engine::v8_engine() = default;

// The engine holds no V8 handle: everything it makes lives in the handle
// scope of one call, so nothing is left for the process's exit.
v8_engine::~v8_engine() = default;

v8_engine* v8_engine::get_v8_engine() {
  static v8_engine engine;
  return &engine;
}

void v8_engine::execute(std::string& script, std::string& json_result) {
  const std::string source = module_internal::preprocess_script_source(script);
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  if (isolate == nullptr) throw value_error("could not get isoalte in execute");
  // Declared first, so ended last: after the context's handles are gone.
  module_internal::script_run run(isolate);
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(
      isolate, nullptr, v8::MaybeLocal<v8::ObjectTemplate>(),
      v8::MaybeLocal<v8::Value>(), v8::DeserializeInternalFieldsCallback(),
      run.queue());
  if (context.IsEmpty())
    throw rule_syntax_error(
        "js non recoverable error: a context for the script could not be made");
  run.bind(context);
  // Entered for the call and left on every way out, exceptions included.
  v8::Context::Scope context_scope(context);
  if (module_internal::kScriptLimits)
    module_internal::remove_unsafe_builtins(context);
  module_internal::execute_with_current_thread_isolate(source, json_result,
                                                       context);
}

}  // namespace wexanlu
