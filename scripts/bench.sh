#!/bin/sh
# Runs the benchmarks: the engine's search against the OpenFst baseline in
# C++, then the full module path from Node.js when the module is built, and
# what the script engine's limits cost a matching parse.
set -eu
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
cmake --build "$build_dir" --target parse_bench -j "$(nproc)" > /dev/null
results="$build_dir/bench_results.txt"
"$build_dir/bench/parse_bench" | tee "$results"
if [ -f bench/parse_bench.js ] && ls "$build_dir"/*.node > /dev/null 2>&1; then
  node bench/parse_bench.js "$results"
  cmake --build "$build_dir" --target jswexanlu_unguarded -j "$(nproc)" > /dev/null
  node bench/guard_bench.js "$build_dir/jswexanlu.node" \
    "$build_dir/bench/jswexanlu_unguarded.node"
fi
if ls "$build_dir"/*.node > /dev/null 2>&1; then
  node bench/limits_bench.js
fi
