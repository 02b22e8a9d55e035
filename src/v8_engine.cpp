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
// - Memory: a run may add at most kScriptMemoryBudget to what the isolate
//   holds (V8's heap and the memory outside it that V8 counts), measured
//   against the run's start after every garbage collection and, from the
//   watchdog, every kMemoryPollInterval; past it the run is terminated.
//   The Intl objects a program makes count there: v8_bounds.cpp reports
//   what each holds outside the heap to V8 as external memory for the
//   object's life.  A run stopped for memory, or one that leaves more than
//   kExternalCollectAfterRun of external memory, has its garbage collected
//   when it ends, so that the next run does not begin beside it.
//   While a program runs, a near-heap-limit callback also stops it instead
//   of letting V8 end the process; it grants a little room so the
//   termination can take effect, and the old limit is restored afterwards,
//   once the program's garbage has been collected.
// - Promise jobs: the context has a microtask queue of its own, run to its
//   end right after the program, before the globals are read.  Jobs left
//   when the run ends (the program failed first, or a getter queued them
//   later) are dropped unrun; none ever reaches the host's queue.
// - Built-ins: the context is prepared by v8_bounds.cpp, which takes out
//   the built-ins through which a program would act on the host beyond its
//   parse and bounds those that work through a whole input in one native
//   step.
// A termination that the engine caused is cancelled before it returns, and
// the parse fails with a non-recoverable error that names the limit.  A
// termination the host asked for (a vm time-out, a worker's terminate())
// is never cancelled and never turned into an error the host could catch:
// the call returns to the host with it still pending.
// The text of a script's error is cut to kErrorTextLimit bytes before it is
// copied, and a meaning nested deeper than kMaxMeaningDepth is refused.
// Endless recursion needs nothing of this: V8 throws a RangeError.
#include "wexanluapi/v8_engine.h"

#include <v8.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "entry_point_support.h"
#include "v8_bounds.h"
#include "v8_census.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace module_internal {

// How long one program may run, its promise jobs, trimming and JSON step
// included.  A meaning program runs in microseconds; this only stops one
// that is stuck.
constexpr std::chrono::milliseconds kScriptTimeLimit{1000};

// The longest error text of a script that a parse error carries; a longer
// one is cut there (at a character boundary) and marked as cut.
constexpr size_t kErrorTextLimit = 4096;

// The deepest nesting of objects and arrays in a meaning (the global object
// counts as one level): what the check of the answer's JSON accepts.
constexpr int kMaxMeaningDepth = 128;

#ifndef WEXANLU_NO_SCRIPT_LIMITS
constexpr bool kScriptLimits = true;

// Heap room granted past the limit to a program that reached it, enough for
// the termination to take effect.
constexpr size_t kHeapRoomPastLimit = size_t{32} << 20;

// What one run may add to the isolate's memory: the used V8 heap plus the
// external memory V8 counts, against their sum when the run began.
constexpr size_t kScriptMemoryBudget = size_t{256} << 20;

// How often the watchdog has a running program's memory measured (between
// garbage collections, which measure it too).
constexpr std::chrono::milliseconds kMemoryPollInterval{10};

// A run that leaves more external memory than this beyond what it began
// with (the Intl objects it kept, charged in v8_bounds.cpp) has its
// context's garbage collected when it ends, as one stopped for memory has:
// otherwise that memory stays, uncollected, until V8 next collects for
// external memory, which a run in a later parse may meet only after it has
// added its own (ten parses that each kept 190 MB of Intl objects held
// 410 MB between them, 300 MB with this).  V8's own step for external
// memory is 64 MiB.
constexpr size_t kExternalCollectAfterRun = size_t{64} << 20;

// Runs on the JavaScript thread when the watchdog asks: measures the memory
// of the run in progress, if any (defined with script_run).
void measure_running_script(v8::Isolate* isolate, void* data);

// The one watchdog thread of the process.  arm() starts the clock for a run
// on an isolate, disarm() stops it; past the deadline the thread terminates
// the isolate's execution, and until then it has the run's memory measured
// every kMemoryPollInterval (an interrupt, served on the JavaScript thread
// between two steps of the script).  It sleeps without a deadline while
// nothing is armed and is woken only then, so back-to-back runs cost a lock
// each and no thread switch: a later deadline found on waking is simply
// waited for, and a run shorter than the poll interval is never measured by
// it.
class script_watchdog {
 public:
  using clock = std::chrono::steady_clock;

  void arm(v8::Isolate* isolate) {
    std::lock_guard<std::mutex> lock(mutex_);
    isolate_ = isolate;
    const clock::time_point now = clock::now();
    deadline_ = now + kScriptTimeLimit;
    next_poll_ = now + kMemoryPollInterval;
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
  // requested after this returns (an interrupt already requested finds no
  // run and does nothing).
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
        continue;
      }
      const clock::time_point now = clock::now();
      if (now >= deadline_) {
        isolate_->TerminateExecution();
        fired_ = true;
        isolate_ = nullptr;
      } else if (now >= next_poll_) {
        isolate_->RequestInterrupt(measure_running_script, nullptr);
        next_poll_ = now + kMemoryPollInterval;
      } else {
        wake_.wait_until(lock, std::min(deadline_, next_poll_));
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  v8::Isolate* isolate_ = nullptr;  // the armed run's isolate, or none
  clock::time_point deadline_;
  clock::time_point next_poll_;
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
      : isolate_(isolate),
        jobs_(new context_jobs(isolate)),
        external_at_start_(external_in_use(isolate)),
        memory_at_start_(memory_in_use(isolate)) {
    watchdog().arm(isolate_);
    isolate_->AddNearHeapLimitCallback(near_heap_limit, this);
    isolate_->AddGCEpilogueCallback(collection_done, this);
    active_ = this;
  }

  ~script_run() {
    active_ = nullptr;
    settle_native_guard();
    isolate_->RemoveGCEpilogueCallback(collection_done, this);
    const bool stopped = watchdog().disarm() || out_of_memory_;
    if (stopped) isolate_->CancelTerminateExecution();
    drop_jobs();
    if (!bound_) delete jobs_;
    if (out_of_memory_ ||
        external_in_use(isolate_) > external_at_start_ + kExternalCollectAfterRun) {
      // The program's context is unreachable now: collect its garbage so
      // that the old limit fits again, and the memory outside the heap
      // that its objects held is given back before the next run.
      isolate_->LowMemoryNotification();
#ifdef __GLIBC__
      // What the collection freed outside the heap (ICU's objects) the C
      // library keeps for reuse: given back to the system, the process's
      // resident memory falls back to what it was before the run (some
      // 5 to 15 ms after a run that held 300 MB so; the collection itself
      // takes 40 to 90 ms).
      malloc_trim(0);
#endif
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

  // Stops the run in progress when it has used more than its memory budget;
  // whether it has been stopped for memory (now or before).
  static bool check_memory() {
    script_run* self = active_;
    if (self == nullptr) return false;
    if (!self->out_of_memory_ &&
        memory_in_use(self->isolate_) >
            self->memory_at_start_ + kScriptMemoryBudget) {
      self->out_of_memory_ = true;
      self->isolate_->TerminateExecution();
    }
    return self->out_of_memory_;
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
  // Drops the promise jobs still queued (the program failed before they
  // ran, or a getter queued them later) unrun, and with them the context's
  // last strong references: the queue holds its jobs for the collector.
  // A detached context has no microtask queue any more: V8 queues no job
  // for it and skips, unrun, each job of it that a queue still holds.  So
  // running the queue now empties it without running any script, whether
  // it holds jobs or not, and without asking for a termination that could
  // meet one the host asked for.  A termination already under way (the
  // host's) is left alone, and so is a queue that detaching did not take
  // from the context: the jobs then stay, never run.  No promise hook
  // tells whether there are any: a hook set on any context turns off the
  // fast paths of every await in the isolate, the host's too, for good.
  void drop_jobs() {
    if (!bound_) return;
    v8::HandleScope scope(isolate_);
    v8::Local<v8::Context> context = jobs_->owner.Get(isolate_);
    if (context.IsEmpty()) return;
    context->DetachGlobal();
    if (context->GetMicrotaskQueue() == nullptr &&
        !isolate_->IsExecutionTerminating())
      jobs_->queue->PerformCheckpoint(isolate_);
  }

  // The used V8 heap and the memory outside it that V8 counts.  Summed
  // over the heap's spaces: the whole heap statistics would also count the
  // isolate's native contexts, walking a list of every context alive, on
  // each run.
  static size_t memory_in_use(v8::Isolate* isolate) {
    size_t used = 0;
    const size_t spaces = isolate->NumberOfHeapSpaces();
    for (size_t i = 0; i < spaces; ++i) {
      v8::HeapSpaceStatistics space;
      if (isolate->GetHeapSpaceStatistics(&space, i))
        used += space.space_used_size();
    }
    return used + external_in_use(isolate);
  }

  // The external memory V8 counts: adjusting it by nothing gives its amount.
  static size_t external_in_use(v8::Isolate* isolate) {
    const int64_t external = isolate->AdjustAmountOfExternalAllocatedMemory(0);
    return static_cast<size_t>(std::max<int64_t>(external, 0));
  }

  static void collection_done(v8::Isolate*, v8::GCType, v8::GCCallbackFlags,
                              void*) {
    check_memory();
  }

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

 private:
  v8::Isolate* isolate_;
  context_jobs* jobs_;  // owned until bound to a context
  bool bound_ = false;
  bool out_of_memory_ = false;
  size_t limit_before_ = 0;  // 0: the limit was not raised
  size_t external_at_start_;
  size_t memory_at_start_;
};

script_run* script_run::active_ = nullptr;

void measure_running_script(v8::Isolate*, void*) { script_run::check_memory(); }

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
  static bool check_memory() { return false; }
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

// The UTF-8 text of a string of the script's, at most kErrorTextLimit bytes
// of it (whole characters) and a mark when that is not all of it.  Reading
// any of a string means flattening all of it, which for a long string made
// by joining (a repeat, say) takes seconds outside every limit: a string
// longer than kScriptBuiltinLimit is not read at all.
std::string bounded_text(v8::Isolate* isolate, v8::Local<v8::String> text) {
  const int length = text->Length();
  if (static_cast<size_t>(length) > kScriptBuiltinLimit)
    return "(a text of " + std::to_string(length) +
           " characters, longer than the " +
           std::to_string(kScriptBuiltinLimit) + " that are shown)";
  std::string out(kErrorTextLimit, '\0');
  int characters = 0;
  const int written = text->WriteUtf8(
      isolate, &out[0], static_cast<int>(out.size()), &characters,
      v8::String::NO_NULL_TERMINATION | v8::String::REPLACE_INVALID_UTF8);
  out.resize(static_cast<size_t>(std::max(written, 0)));
  if (characters < length)
    out += "... (cut at " + std::to_string(kErrorTextLimit) + " bytes of " +
           std::to_string(length) + " characters)";
  return out;
}

// The length of what a script threw, as far as it is known without running
// script code: a thrown string's, or the message of a thrown error when it
// is a plain string property of the error's own; 0 otherwise.
size_t thrown_text_length(v8::Isolate* isolate, v8::Local<v8::Value> thrown) {
  if (thrown.IsEmpty()) return 0;
  if (thrown->IsString())
    return static_cast<size_t>(thrown.As<v8::String>()->Length());
  if (!thrown->IsNativeError()) return 0;
  v8::TryCatch nothing_thrown(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Value> descriptor;
  v8::Local<v8::Value> value;
  // The descriptor's "value" is read only when it is its own: a getter's
  // descriptor has none, and the lookup would reach Object.prototype,
  // where the script may have put a getter of that name.
  const v8::Local<v8::String> value_key = v8::String::NewFromUtf8Literal(isolate, "value");
  if (!thrown.As<v8::Object>()
           ->GetOwnPropertyDescriptor(context,
                                      v8::String::NewFromUtf8Literal(isolate, "message"))
           .ToLocal(&descriptor) ||
      !descriptor->IsObject() ||
      !descriptor.As<v8::Object>()->HasOwnProperty(context, value_key).FromMaybe(false) ||
      !descriptor.As<v8::Object>()
           ->Get(context, value_key)
           .ToLocal(&value) ||
      !value->IsString())
    return 0;
  return static_cast<size_t>(value.As<v8::String>()->Length());
}

// Fails a step whose V8 call threw (or gave nothing): the step's text and
// V8's message, or the limit that stopped the script.  A termination that
// no limit of the engine caused is the host's: the error says so, and no
// V8 value is made or read while it is pending.
[[noreturn]] void step_failed(v8::Isolate* isolate, v8::TryCatch& try_catch,
                              const char* step) {
  const bool terminated =
      try_catch.HasTerminated() || isolate->IsExecutionTerminating();
  std::string text = try_catch.CanContinue() && !terminated
                         ? "js recoverable error: "
                         : "js non recoverable error: ";
  text += step;
  const std::string limit = terminated ? script_run::stop_reason() : "";
  if (terminated && limit.empty())
    throw rule_syntax_error(text + ": the script was terminated by its host");
  if (!limit.empty()) {
    text += ": " + limit;
    throw rule_syntax_error(text);
  }
  v8::Local<v8::Message> message = try_catch.Message();
  const size_t long_text = thrown_text_length(isolate, try_catch.Exception());
  if (long_text > kScriptBuiltinLimit) {
    // V8's message would copy the whole text behind its "Uncaught ".
    text += ": Uncaught (a text of " + std::to_string(long_text) +
            " characters, longer than the " +
            std::to_string(kScriptBuiltinLimit) + " that are shown)";
  } else if (message.IsEmpty()) {
    text += ": js engine gave an empty error message";
  } else {
    const std::string said = bounded_text(isolate, message->Get());
    if (said.empty())
      text += ": js engine gave an empty string error message";
    else
      text += ": " + said;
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

// The deepest nesting of objects and arrays in a JSON text.
int json_depth(const std::string& json) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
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
  v8::Local<v8::Value> unbounded = module_internal::unbounded_stringify(context, stringify);
  if (!unbounded.As<v8::Function>()->Call(context, json, 1, argv).ToLocal(&text))
    step_failed(isolate, try_catch, step);
  // The answer is the run's last work: one that took the run past its
  // memory budget fails here even if no later step noticed.
  if (script_run::check_memory())
    throw rule_syntax_error(std::string("js non recoverable error: ") + step +
                            ": " + script_run::stop_reason());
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
  if (json_depth(json_result) > kMaxMeaningDepth)
    throw rule_syntax_error(std::string("js recoverable error: ") + step +
                            ": the meaning is nested deeper than " +
                            std::to_string(kMaxMeaningDepth) + " levels");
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

void release_script_templates() {
  release_bound_templates();
  release_census();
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
  const bool ran = !script->Run(context).IsEmpty();
  // A native step's guard left open by a run stopped midway would keep V8
  // from running any script code from here on.
  settle_native_guard();
  if (!ran) step_failed(isolate, try_catch, run_step);
  // The promise jobs the program left run now, as part of it.
  if (kScriptLimits) {
    context->GetMicrotaskQueue()->PerformCheckpoint(isolate);
    settle_native_guard();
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
  if (module_internal::kScriptLimits && !module_internal::census_walked(isolate)) {
    // The first context of the isolate is walked for the census (some tens
    // of milliseconds, once): prepared here, before the parse's limits
    // start, so that the first parse has its whole time and memory.  Its
    // microtask queue, and whatever the walk queued there, goes with it.
    std::unique_ptr<v8::MicrotaskQueue> jobs =
        v8::MicrotaskQueue::New(isolate, v8::MicrotasksPolicy::kExplicit);
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> first = v8::Context::New(
        isolate, nullptr, v8::MaybeLocal<v8::ObjectTemplate>(), v8::MaybeLocal<v8::Value>(),
        v8::DeserializeInternalFieldsCallback(), jobs.get());
    if (first.IsEmpty())
      throw rule_syntax_error(
          "js non recoverable error: a context for the script could not be made");
    v8::Context::Scope first_scope(first);
    module_internal::remove_unsafe_builtins(first);
  }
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
