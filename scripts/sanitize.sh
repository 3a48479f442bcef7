#!/usr/bin/env bash
# Builds the program and its tests with sanitizers and runs the whole suite:
#   scripts/sanitize.sh address [part...]   AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan
#   scripts/sanitize.sh thread  [part...]   ThreadSanitizer, in build-tsan
#
# Each GoogleTest program runs as whole processes rather than one process per
# test (an instrumented program takes seconds to start, and there are
# thousands of tests): programs with many tests are split into shards
# (GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX), and the shards run side by side.
# The CTest entries that are not GoogleTest cases (the editor under Xvfb, the
# end-to-end script) then run through ctest. A part is a test program's or a
# CTest entry's name; without one, everything is built and runs.
#
# Each build lives in its own folder ($ORVEL_SANITIZE_BUILD_DIR overrides it);
# ORVEL_JOBS (default 3) bounds build parallelism, ORVEL_TEST_JOBS (default the
# same) how many test processes run at once, ORVEL_SANITIZE_TIMEOUT (seconds,
# default 3600) how long one shard may take. Each shard's output is kept in
# <build>/sanitize-logs. Any sanitizer report, failed test, crash or timeout
# fails the run; the summary names the test that was running when a report
# came. Not part of CI.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${ORVEL_JOBS:-3}
TEST_JOBS=${ORVEL_TEST_JOBS:-$JOBS}
SHARD_TIMEOUT=${ORVEL_SANITIZE_TIMEOUT:-3600}
# Tests per shard aimed at; a program is cut into at most twice as many shards
# as run at once, so the last shards to finish are short.
TESTS_PER_SHARD=100

case "${1:-}" in
    address)
        BUILD=${ORVEL_SANITIZE_BUILD_DIR:-$ROOT/build-asan}
        OPTION=-DORVEL_SANITIZE_ADDRESS=ON ;;
    thread)
        BUILD=${ORVEL_SANITIZE_BUILD_DIR:-$ROOT/build-tsan}
        OPTION=-DORVEL_SANITIZE_THREAD=ON ;;
    *)
        echo "usage: $0 address|thread [part...]" >&2
        exit 2 ;;
esac
MODE=$1
shift
PARTS=("$@")

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_BUILD_BENCH=OFF \
      -DORVEL_TEST_TIMEOUT=3600 "$OPTION" >/dev/null
# Tools that run during the build (the plug-in's module description) are
# instrumented too; their leaks at exit are not what this run is about.
# When only test programs are named, only they are built; a CTest entry needs
# the whole build (they run the plug-in and the standalone program).
targets=()
for part in "${PARTS[@]+"${PARTS[@]}"}"; do
    case "$part" in
        orvel_*_tests) targets+=(--target "$part") ;;
        *) targets=(); break ;;
    esac
done
ASAN_OPTIONS=detect_leaks=0 cmake --build "$BUILD" --parallel "$JOBS" "${targets[@]+"${targets[@]}"}"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/scripts/ubsan.supp
export TSAN_OPTIONS=second_deadlock_stack=1:history_size=4:suppressions=$ROOT/scripts/tsan.supp

LOGS=$BUILD/sanitize-logs
rm -rf "$LOGS"
mkdir -p "$LOGS"

wanted() {
    [ ${#PARTS[@]} -eq 0 ] && return 0
    local part
    for part in "${PARTS[@]}"; do [ "$part" = "$1" ] && return 0; done
    return 1
}

# The GoogleTest programs are the targets gtest_discover_tests registered
# (it leaves "<target>[1]_include.cmake" beside each); every other CTest
# entry is one the CMakeLists add with add_test.
programs=()
while IFS= read -r include; do
    program=${include%\[1\]_include.cmake}
    wanted "$(basename "$program")" && programs+=("$program")
done < <(find "$BUILD" -name '*\[1\]_include.cmake' | sort)
entries=()
while IFS= read -r entry; do
    wanted "$entry" && entries+=("$entry")
done < <(find "$BUILD" -name CTestTestfile.cmake -exec sed -n 's/^add_test(\[=\[\([^]]*\)\]=\].*/\1/p' {} + | sort)
if [ ${#PARTS[@]} -gt 0 ] && [ $((${#programs[@]} + ${#entries[@]})) -eq 0 ]; then
    echo "no test program or CTest entry named: ${PARTS[*]}" >&2
    exit 2
fi

# One line per shard: "<tests> <program> <index> <total>", the biggest
# programs first so that their shards start early.
shards=()
for program in "${programs[@]}"; do
    count=$(cd "$(dirname "$program")" && "$program" --gtest_list_tests | grep -c '^  ' || true)
    total=$(( (count + TESTS_PER_SHARD - 1) / TESTS_PER_SHARD ))
    [ "$total" -gt $((2 * TEST_JOBS)) ] && total=$((2 * TEST_JOBS))
    [ "$total" -lt 1 ] && total=1
    for ((index = 0; index < total; ++index)); do
        shards+=("$count $program $index $total")
    done
done

run_shard() {
    local program=$1 index=$2 total=$3
    local log=$LOGS/$(basename "$program").$index
    local start rc=0
    start=$(date +%s)
    (cd "$(dirname "$program")" &&
        GTEST_TOTAL_SHARDS=$total GTEST_SHARD_INDEX=$index \
        timeout -k 30 "$SHARD_TIMEOUT" "$program" --gtest_color=no) >"$log.log" 2>&1 || rc=$?
    echo "$rc $(( $(date +%s) - start ))" >"$log.result"
}

began=$(date +%s)
echo "Running ${#shards[@]} shards of ${#programs[@]} test programs, $TEST_JOBS at a time (logs in $LOGS)"
while read -r _ program index total; do
    while [ "$(jobs -pr | wc -l)" -ge "$TEST_JOBS" ]; do wait -n || true; done
    run_shard "$program" "$index" "$total" &
done < <(printf '%s\n' "${shards[@]+"${shards[@]}"}" | grep . | sort -s -k1,1nr)
wait

# Per shard: passed, failed and skipped tests, and what went wrong.
failures=0
sumPassed=0 sumFailed=0 sumSkipped=0
printf '\n%-28s %7s %7s %7s %7s  %s\n' "shard" "passed" "failed" "skipped" "seconds" "result"
for result in "$LOGS"/*.result; do
    [ -e "$result" ] || continue
    log=${result%.result}.log
    read -r rc seconds <"$result"
    passed=$(grep -c '^\[       OK \]' "$log" || true)
    failed=$(grep -cE '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$log" || true)
    skipped=$(grep -c '^\[  SKIPPED \] .* ([0-9]* ms)$' "$log" || true)
    reports=$(grep -cE '(ERROR|WARNING): [A-Za-z]+Sanitizer|runtime error:' "$log" || true)
    case "$rc" in
        0) verdict=passed ;;
        124|137) verdict="TIMED OUT after ${SHARD_TIMEOUT}s" ;;
        *) verdict="FAILED (exit $rc)" ;;
    esac
    [ "$rc" -eq 0 ] && [ "$reports" -gt 0 ] && verdict="FAILED (exit 0)"
    if ! grep -q '^\[==========\] .* ran\.' "$log"; then
        [ "$rc" -eq 0 ] || verdict="$verdict, stopped before its last test"
    fi
    printf '%-28s %7d %7d %7d %7d  %s\n' "$(basename "$log" .log)" "$passed" "$failed" "$skipped" "$seconds" "$verdict"
    sumPassed=$((sumPassed + passed)) sumFailed=$((sumFailed + failed)) sumSkipped=$((sumSkipped + skipped))
    if [ "$verdict" != passed ]; then
        failures=$((failures + 1))
        grep -E '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$log" | sed 's/^/    /' || true
        # Each sanitizer report, with the test that was running when it came.
        awk '/^\[ RUN      \]/ { test = $4 }
             /^\[==========\] .* ran\./ { test = "(at exit)" }
             /(ERROR|WARNING): [A-Za-z]+Sanitizer|runtime error:/ {
                 sub(/^==[0-9]+==/, ""); print "    " (test ? test : "(before any test)") ": " $0 }' "$log" |
            awk '!seen[$0]++' | head -n 20
        if [ "$rc" -ne 0 ] && [ "$reports" -eq 0 ] && ! grep -q '^\[==========\] .* ran\.' "$log"; then
            awk '/^\[ RUN      \]/ { test = $4 } /^\[       OK \]|^\[  FAILED  \]|^\[  SKIPPED \]/ { test = "" }
                 END { if (test) print "    running when it stopped: " test }' "$log"
        fi
        echo "    log: $log"
    fi
done

# The CTest entries that are not GoogleTest cases, through ctest so that
# their own settings (time limits, RUN_SERIAL) hold.
ctestSummary="none"
if [ ${#entries[@]} -gt 0 ]; then
    pattern=$(printf '%s\n' "${entries[@]}" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|')
    echo
    echo "Running the CTest entries ${entries[*]}"
    ctestLog=$LOGS/ctest.log
    if (cd "$BUILD" && ctest -R "^($pattern)\$" --parallel "$TEST_JOBS" --output-on-failure) >"$ctestLog" 2>&1; then
        ctestSummary="all ${#entries[@]} passed"
    else
        failures=$((failures + 1))
        ctestSummary="FAILED (log: $ctestLog)"
        sed -n '/tests passed,/,$p' "$ctestLog" | sed 's/^/    /'
    fi
    grep -E '^ *[0-9]+/[0-9]+ Test' "$ctestLog" | sed 's/^ */    /' || true
fi

echo
echo "GoogleTest cases: $sumPassed passed, $sumFailed failed, $sumSkipped skipped; CTest entries: $ctestSummary"
echo "The $MODE sanitizer run took $(( $(date +%s) - began )) s of testing"
if [ "$failures" -gt 0 ]; then
    echo "RESULT: FAILED ($failures shard(s) or entries failed)"
    exit 1
fi
echo "RESULT: clean"
