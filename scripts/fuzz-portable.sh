#!/bin/sh
# Fuzzes the portable package reader for a bounded time (default 60 s):
#   scripts/fuzz-portable.sh [seconds]
# Builds tests/fuzz with clang (installed from Debian when missing) into
# $ORVEL_FUZZ_BUILD_DIR (default build-fuzz). Seeds are the regression cases in
# tests/content/portable-cases; a crashing input is copied there (keep it: the
# normal test program replays every file of that folder) and the script fails.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_TO_RUN=${1:-60}
BUILD=${ORVEL_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
CASES=$ROOT/tests/content/portable-cases

if ! command -v clang++ >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get install -y --no-install-recommends clang
fi

cmake -S "$ROOT/tests/fuzz" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$BUILD" orvel_portable_fuzz

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/corpus" "$WORK/artifacts"
# Every case is a fuzz input: a byte that picks the check, then its input.
for f in "$CASES"/*; do
    if [ -f "$f" ]; then cp "$f" "$WORK/corpus/"; fi
done

status=0
"$BUILD/orvel_portable_fuzz" "$WORK/corpus" -max_total_time="$SECONDS_TO_RUN" -max_len=262144 \
    -timeout=30 -rss_limit_mb=4096 -artifact_prefix="$WORK/artifacts/" -print_final_stats=1 || status=$?

found=0
for f in "$WORK/artifacts"/*; do
    if [ ! -f "$f" ]; then continue; fi
    cp "$f" "$CASES/fuzz-$(basename "$f")"
    echo "kept $CASES/fuzz-$(basename "$f")"
    found=1
done

[ "$found" -eq 0 ] && [ "$status" -eq 0 ]
