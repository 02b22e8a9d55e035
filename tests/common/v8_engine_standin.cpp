// The script engine as the C++ tests see it.
//
// The real engine runs programs on the host's JavaScript engine and lives
// with the Node.js module; test executables have no JavaScript engine, so
// they link this stand-in instead.  It runs nothing: every program gets the
// same answer, the object {"script_engine":"stand-in"}, so a test can tell
// that a parse went through the process's engine (and not through the
// built-in interpreter or an engine of its own).  Tests that need other
// answers or errors use an engine double of their own.
#include "wexanluapi/v8_engine.h"

using namespace wexanlu;

v8_engine::v8_engine() = default;

v8_engine::~v8_engine() = default;

void v8_engine::execute(std::string& script, std::string& json_result) {
  (void)script;
  json_result = "{\"script_engine\":\"stand-in\"}";
}

v8_engine* v8_engine::get_v8_engine() {
  static v8_engine engine;
  return &engine;
}
