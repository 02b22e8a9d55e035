// A Node.js module for the benchmarks only: new_context() makes one V8
// context the plainest way, v8::Context::New on the caller's isolate with no
// template, no microtask queue and no script, and drops it.  Loaded beside
// jswexanlu, it gives the floor that a parse, which needs a fresh context of
// its own, is measured against in the same process.
#include <node.h>

namespace {

void new_context(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  args.GetReturnValue().Set(!context.IsEmpty());
}

void init(v8::Local<v8::Object> exports, v8::Local<v8::Value> /*module*/,
          v8::Local<v8::Context> /*context*/, void* /*priv*/) {
  NODE_SET_METHOD(exports, "new_context", new_context);
}

}  // namespace

NODE_MODULE_CONTEXT_AWARE(context_new, init)
