#!/bin/sh
# Runs the benchmarks: compile time and memory of grammar shapes against
# OpenFst, the engine's search against the OpenFst baseline in C++, then the
# full module path from Node.js when the module is built, what the script
# engine's limits cost a matching parse, a matching parse against a bare V8
# context made in the same process, whether parses slow the host's own
# awaits, and the largest inputs the limits accept.
#   BENCH_COMPILE_SIZES  rule counts of the compile benchmark (default
#                        10000; e.g. "10000 50000" adds the large run)
#   BOUNDS_BENCH_BEFORE  a jswexanlu.node built before a change of the
#                        bounded built-ins: their cost set against it
# With "memory" after the build folder it runs only the module's memory
# check over 1,000,000 matching parses (about 20 minutes).
set -eu
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
if [ "${2:-}" = memory ]; then
  cmake --build "$build_dir" --target jswexanlu bench_context_new -j "$(nproc)" > /dev/null
  node bench/context_bench.js "$build_dir/jswexanlu.node" \
    "$build_dir/bench/context_new.node" --memory 1000000
  exit 0
fi
cmake --build "$build_dir" --target parse_bench compile_bench -j "$(nproc)" > /dev/null
"$build_dir/bench/compile_bench" ${BENCH_COMPILE_SIZES:-10000} | tee "$build_dir/compile_bench_results.txt"
results="$build_dir/bench_results.txt"
"$build_dir/bench/parse_bench" | tee "$results"
if [ -f bench/parse_bench.js ] && ls "$build_dir"/*.node > /dev/null 2>&1; then
  node bench/parse_bench.js "$results"
  cmake --build "$build_dir" --target jswexanlu_unguarded bench_context_new \
    -j "$(nproc)" > /dev/null
  node bench/guard_bench.js "$build_dir/jswexanlu.node" \
    "$build_dir/bench/jswexanlu_unguarded.node"
  node bench/context_bench.js "$build_dir/jswexanlu.node" \
    "$build_dir/bench/context_new.node"
fi
if ls "$build_dir"/*.node > /dev/null 2>&1; then
  node bench/promise_bench.js "$build_dir/jswexanlu.node"
  [ -z "${BOUNDS_BENCH_BEFORE:-}" ] ||
    node bench/bounds_bench.js "$build_dir/jswexanlu.node" "$BOUNDS_BENCH_BEFORE"
  node bench/limits_bench.js
fi
