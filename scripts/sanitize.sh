#!/bin/sh
# Builds the program and its tests with sanitizers and runs the whole suite:
#   scripts/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan
#   scripts/sanitize.sh thread    ThreadSanitizer, in build-tsan
# Each build lives in its own folder ($ORVEL_SANITIZE_BUILD_DIR overrides it);
# ORVEL_JOBS (default 3) bounds build parallelism, ORVEL_TEST_JOBS (default
# the same) test parallelism. Any report fails
# the test that caused it. Not part of CI.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${ORVEL_JOBS:-3}
TEST_JOBS=${ORVEL_TEST_JOBS:-$JOBS}

case "${1:-}" in
    address)
        BUILD=${ORVEL_SANITIZE_BUILD_DIR:-$ROOT/build-asan}
        OPTION=-DORVEL_SANITIZE_ADDRESS=ON ;;
    thread)
        BUILD=${ORVEL_SANITIZE_BUILD_DIR:-$ROOT/build-tsan}
        OPTION=-DORVEL_SANITIZE_THREAD=ON ;;
    *)
        echo "usage: $0 address|thread" >&2
        exit 2 ;;
esac

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_BUILD_BENCH=OFF \
      -DORVEL_TEST_TIMEOUT=3600 "$OPTION" >/dev/null
# Tools that run during the build (the plug-in's module description) are
# instrumented too; their leaks at exit are not what this run is about.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$BUILD" --parallel "$JOBS"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/scripts/ubsan.supp
export TSAN_OPTIONS=second_deadlock_stack=1:history_size=4:suppressions=$ROOT/scripts/tsan.supp
cd "$BUILD"
ctest --parallel "$TEST_JOBS" --output-on-failure
