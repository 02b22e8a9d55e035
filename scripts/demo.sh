#!/bin/sh
# The demo: compile the example grammar, parse a sentence, print the JSON.
set -eu
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
if [ -f examples/demo.js ] && ls "$build_dir"/*.node >/dev/null 2>&1; then
  exec node examples/demo.js
fi
echo "The engine library is built.  Once the Node.js module exists, this demo"
echo "compiles examples/greeting.rule, parses a sentence with it and prints"
echo "the JSON meaning."
