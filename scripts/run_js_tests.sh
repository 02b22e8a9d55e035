#!/bin/sh
# Runs the module's JavaScript tests with Node.js's own test runner.
set -eu
cd "$(dirname "$0")/.."
files=$(find tests/js -name '*.test.js' 2>/dev/null | sort)
if [ -z "$files" ]; then
  echo "js tests: none yet"
  exit 0
fi
node --test $files
