// The script engine as the library sees it.
//
// When the parsing options ask for it, the meaning of a parse is computed by
// a JavaScript program that the library writes for that parse; an engine
// runs the program and hands back the JSON text of the global variables the
// program leaves.  The library never owns an engine: the parsing options
// carry a plain pointer to one that lives at least as long as the parsers
// using it (the module's engine lives until process exit).
//
// An engine either sets json_result and returns, or throws an error of the
// library's family (a program that fails to compile or run is a
// rule_syntax_error) and leaves json_result as it was.
#ifndef WEXANLUAPI_V8_ENGINE_BASE_H
#define WEXANLUAPI_V8_ENGINE_BASE_H

#include <string>

namespace wexanlu {

class v8_engine_base {
 public:
  // Runs `script` and writes the JSON object text of its globals into
  // json_result.
  virtual void execute(std::string& script, std::string& json_result) = 0;

  // Declared after execute so that it keeps the first slot.
  virtual ~v8_engine_base() = default;
};

}  // namespace wexanlu

#endif  // WEXANLUAPI_V8_ENGINE_BASE_H
