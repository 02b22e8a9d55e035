// The census of a grammar script's context: every function a script can
// reach there has a class in a table (v8_census.cpp) that says why its
// native work stays within the script's limits, or that it is listed in
// the README as a cost the limits do not stop.  The table is an allow-list:
// once per isolate, the first context the engine prepares is walked, and
// every property that holds a function the census does not know (one that
// a newer V8 brings) is taken out of that context and, by the same paths,
// of every later one.
#ifndef WEXANLU_SRC_V8_CENSUS_H
#define WEXANLU_SRC_V8_CENSUS_H

#include <v8.h>

namespace wexanlu {

namespace module_internal {

// Takes out of a fresh context, whose unsafe built-ins are already gone and
// whose bounded ones are in place, every function the census does not know.
// The first context of an isolate is walked; a later one costs nothing when
// nothing was to be taken out.  False when V8 refuses a step; throws
// rule_syntax_error when such a function cannot be taken out.
bool take_out_unknown_builtins(v8::Local<v8::Context> context);

// Whether the census has walked a context of `isolate` yet.
bool census_walked(v8::Isolate* isolate);

// The module's builtin_census(): {functions: [{name, class, reason}],
// taken_out: [name, ...]} of this process, preparing a context first when
// none was prepared yet.
void builtin_census(const v8::FunctionCallbackInfo<v8::Value>& info);

// Releases the census's handles (part of release_script_templates).
void release_census();

}  // namespace module_internal

}  // namespace wexanlu

#endif  // WEXANLU_SRC_V8_CENSUS_H
