#!/bin/sh
# make test: runs every stage (C++ Release, C++ under ASan/UBSan, JavaScript,
# fuzz smoke) to its end, also after a stage failed, showing each stage's
# output under a heading; then closes with one summary: each stage's count
# of passed and failed tests (fuzz smoke: targets), and the last line
# "N passed, N failed".  Exits non-zero when anything failed.
#
#   scripts/run_all_tests.sh [make command]
set -u
cd "$(dirname "$0")/.."
make_cmd="${1:-make}"
logs=$(mktemp -d /tmp/wexanlu_test_XXXXXX)
trap 'rm -rf "$logs"' EXIT

summary=""
total_passed=0
total_failed=0

# The last number on the last line of the log that matches the pattern.
last_count() {
  grep -E "$1" "$2" | tail -1 | grep -oE '[0-9]+' | tail -1
}

# label, make target: runs the target, keeps its output, counts its tests.
run_stage() {
  label=$1
  target=$2
  log="$logs/$target.log"
  echo
  echo "==== $label: make $target ===="
  { $make_cmd --no-print-directory "$target" 2>&1; echo $? > "$log.status"; } | tee "$log"
  status=$(cat "$log.status")

  passed=""
  failed=""
  case $target in
    test-cpp|test-asan)
      # ctest: "100% tests passed, 0 tests failed out of 312"
      line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
      if [ -n "$line" ]; then
        failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
        total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
        passed=$((total - failed))
      fi
      ;;
    test-js)
      # node --test, as TAP ("# pass 179") or as its spec reporter ("ℹ pass 179")
      passed=$(last_count '^(#|ℹ) pass [0-9]+' "$log")
      failed=$(last_count '^(#|ℹ) fail [0-9]+' "$log")
      cancelled=$(last_count '^(#|ℹ) cancelled [0-9]+' "$log")
      if [ -n "$failed" ]; then failed=$((failed + ${cancelled:-0})); fi
      ;;
    fuzz-smoke)
      # one line "fuzz: TARGET ran N inputs in Ss, no finding" per target
      passed=$(grep -c '^fuzz: .* no finding$' "$log")
      failed=0
      ;;
  esac

  note=""
  if [ -z "$passed" ] || [ -z "$failed" ]; then
    passed=0
    failed=1
    note=" (did not run to its end: make $target exited with $status)"
  elif [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    failed=1
    note=" (make $target exited with $status)"
  fi
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  summary="$summary$(printf '%-16s %6d passed, %d failed%s' "$label" "$passed" "$failed" "$note")
"
}

run_stage "C++ Release" test-cpp
run_stage "C++ ASan/UBSan" test-asan
run_stage "JavaScript" test-js
run_stage "fuzz smoke" fuzz-smoke

echo
echo "==== summary ===="
printf '%s' "$summary"
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
