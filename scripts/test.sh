#!/usr/bin/env bash
# Builds everything (plug-in, standalone program, tests, benchmarks) and runs all tests.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORVEL_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"

jobs="$(nproc)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$jobs"
cd "$build"
ctest --parallel "$jobs" --output-on-failure
