#!/bin/sh
# make demo: installs what the build needs and is missing, builds the engine
# library and the Node.js module, then runs examples/demo.js.
#
# What the installing and the build print goes to one log,
# BUILD_DIR/demo-build.log; the terminal shows one line per step and then
# the demo's own output.  When a step fails, the last lines of the log are
# shown and the demo does not run.  (A password that sudo asks for is asked
# on the terminal as usual.)
#
#   scripts/demo.sh [build dir] [parallel jobs]
set -u
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
jobs="${2:-$(nproc)}"
mkdir -p "$build_dir"
log="$build_dir/demo-build.log"
: > "$log"

# label, command...: runs the command with its output in the log.
step() {
  label=$1
  shift
  started=$(date +%s)
  printf '%s ... ' "$label"
  echo "==== $label: $*" >> "$log"
  if "$@" >> "$log" 2>&1; then
    echo "done ($(( $(date +%s) - started )) s)"
    return 0
  fi
  echo "failed"
  echo "---- the last 30 lines of $log ----"
  tail -n 30 "$log"
  echo "---- the whole output is in $log ----"
  exit 1
}

step "setup: the Debian packages the build needs" scripts/setup.sh
grep '^setup: installing' "$log" || true
step "build: the library and the Node.js module (output in $log)" \
  sh -c "cmake -S . -B '$build_dir' -DCMAKE_BUILD_TYPE=Release &&
         cmake --build '$build_dir' -j '$jobs' --target jswexanlu"
echo
exec node examples/demo.js
