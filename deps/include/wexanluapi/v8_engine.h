// The process's script engine: the JavaScript engine of the host process.
//
// The engine library declares this class and calls only get_v8_engine();
// the Node.js module defines it (the engine runs programs on the host's
// current isolate, a fresh context per program), and programs that use the
// library without the module link a stand-in.  Call it only on the thread
// that runs the host's JavaScript.  Errors of a program are thrown as
// rule_syntax_error; the engine never ends the process.
#ifndef WEXANLUAPI_V8_ENGINE_H
#define WEXANLUAPI_V8_ENGINE_H

#include <string>

#include "wexanluapi/v8_engine_base.h"

namespace wexanlu {

class v8_engine : public v8_engine_base {
 public:
  // The process-wide engine, created on first use, destroyed at exit.
  static v8_engine* get_v8_engine();

  // Runs `script` in a fresh context and writes the JSON object text of the
  // globals it leaves into json_result.
  void execute(std::string& script, std::string& json_result) override;

  ~v8_engine() override;

  v8_engine(const v8_engine&) = delete;
  v8_engine& operator=(const v8_engine&) = delete;

 private:
  v8_engine();
};

}  // namespace wexanlu

#endif  // WEXANLUAPI_V8_ENGINE_H
