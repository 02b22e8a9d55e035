#!/bin/sh
# Runs every fuzz target for a fixed time on a copy of its seed corpus, after
# replaying the inputs of earlier findings.  Fails on any finding.
set -eu
cd "$(dirname "$0")/.."
build_dir="${1:-build-fuzz}"
seconds="${2:-60}"
work=$(mktemp -d /tmp/wexanlu_fuzz_XXXXXX)
trap 'rm -rf "$work"' EXIT

for target in rule_compiler_fuzzer fst_reader_fuzzer sentence_parser_fuzzer; do
  binary="$build_dir/fuzz/$target"
  case $target in
    fst_reader_fuzzer) max_len=65536 ;;
    *) max_len=4096 ;;
  esac
  if [ -d "fuzz/regressions/$target" ] && [ -n "$(ls "fuzz/regressions/$target")" ]; then
    "$binary" -rss_limit_mb=2048 -timeout=10 fuzz/regressions/$target/* \
      > "$work/$target.regressions.log" 2>&1 || {
      cat "$work/$target.regressions.log"; echo "fuzz: $target failed on a regression input"; exit 1; }
  fi
  mkdir -p "$work/$target"
  cp fuzz/corpus/$target/* "$work/$target/"
  if ! "$binary" -max_total_time="$seconds" -max_len=$max_len -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" \
      "$work/$target" > "$work/$target.log" 2>&1; then
    tail -60 "$work/$target.log"
    echo "fuzz: $target found a failure; the input is kept as:"
    ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null || true
    mkdir -p /tmp/wexanlu_fuzz_findings && cp "$work"/crash-* "$work"/leak-* \
      "$work"/timeout-* "$work"/oom-* /tmp/wexanlu_fuzz_findings/ 2>/dev/null || true
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$' || echo "?")
  echo "fuzz: $target ran $runs inputs in ${seconds}s, no finding"
done
