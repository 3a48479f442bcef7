#!/bin/sh
# Fuzzes one reader of outside files for a bounded time (default 60 s):
#   scripts/fuzz.sh portable|wav|preset|processor_xml|fx_preset|host_state|midixy [seconds]
# Builds the target of tests/fuzz with clang (installed from Debian when
# missing) into $ORVEL_FUZZ_BUILD_DIR (default build-fuzz), ORVEL_JOBS (default
# 2) jobs at a time. The last three run the whole program: the first build
# instruments all of it and takes a while. Seeds are the kept cases of the
# target (tests/content/portable-cases for the package reader, else
# tests/fuzz/cases/<target>); a crashing or hanging input is copied there
# (keep it: the normal test programs replay every file of that folder) and the
# script fails. ORVEL_FUZZ_WORKERS (default 1) runs that many fuzzing processes
# side by side on one shared corpus (libFuzzer's -jobs, which prints each
# process's log when it ends); ORVEL_FUZZ_CORPUS names a folder that keeps the grown corpus for
# a later run (default: a temporary one).
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
TARGET=${1:-}
SECONDS_TO_RUN=${2:-60}
BUILD=${ORVEL_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}

case "$TARGET" in
    portable) CASES=$ROOT/tests/content/portable-cases; MAX_LEN=262144 ;;
    wav) CASES=$ROOT/tests/fuzz/cases/wav; MAX_LEN=65536 ;;
    preset|processor_xml|midixy) CASES=$ROOT/tests/fuzz/cases/$TARGET; MAX_LEN=8192 ;;
    fx_preset|host_state) CASES=$ROOT/tests/fuzz/cases/$TARGET; MAX_LEN=16384 ;;
    *) echo "usage: $0 portable|wav|preset|processor_xml|fx_preset|host_state|midixy [seconds]" >&2; exit 2 ;;
esac

if ! command -v clang++ >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get install -y --no-install-recommends clang
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_FUZZ=ON \
      -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_BENCH=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$BUILD" -j "${ORVEL_JOBS:-2}" "orvel_${TARGET}_fuzz"

FUZZER=$(cd "$BUILD/tests/fuzz" && pwd)/orvel_${TARGET}_fuzz
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
CORPUS=${ORVEL_FUZZ_CORPUS:-$WORK/corpus}
mkdir -p "$CORPUS" "$WORK/artifacts" "$CASES"
CORPUS=$(cd "$CORPUS" && pwd)
for f in "$CASES"/*; do
    if [ -f "$f" ]; then cp "$f" "$CORPUS/"; fi
done

# The whole-program targets keep one processor for all inputs; its caches make
# libFuzzer's per-input leak check run and scan again after nearly every input.
EXTRA=""
case "$TARGET" in
    fx_preset|host_state|midixy) EXTRA="-detect_leaks=0" ;;
esac
# Side by side, each process starts once and fuzzes for the whole time,
# taking up what the others add to the corpus. (libFuzzer's -fork instead
# restarts a process for every short job, and each start builds a processor and
# replays a share of the corpus before fuzzing: for the whole-program targets
# that took most of the first quarter of an hour.)
WORKERS=${ORVEL_FUZZ_WORKERS:-1}
if [ "$WORKERS" -gt 1 ]; then EXTRA="$EXTRA -jobs=$WORKERS -workers=$WORKERS"; fi

# A hang counts as a failure: no input may take 10 s.
status=0
# shellcheck disable=SC2086
(cd "$WORK" && "$FUZZER" "$CORPUS" -max_total_time="$SECONDS_TO_RUN" -max_len="$MAX_LEN" \
    -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$WORK/artifacts/" -print_final_stats=1 $EXTRA) || status=$?

found=0
for f in "$WORK/artifacts"/*; do
    if [ ! -f "$f" ]; then continue; fi
    # libFuzzer also writes inputs that were merely slow (on a loaded machine
    # too); only a crash, a leak, running out of memory or the timeout fails.
    case "$(basename "$f")" in
        slow-unit-*) echo "slow, not kept: $(basename "$f")"; continue ;;
    esac
    cp "$f" "$CASES/fuzz-$(basename "$f")"
    echo "kept $CASES/fuzz-$(basename "$f")"
    found=1
done

[ "$found" -eq 0 ] && [ "$status" -eq 0 ]
