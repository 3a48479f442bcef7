#!/usr/bin/env bash
# Builds the standalone program and the VST3 plug-in, installs the plug-in into
# ~/.vst3 and starts the standalone program.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ORVEL_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)" --target Orvel_Standalone Orvel_VST3

artefacts="$build/targets/Orvel_artefacts/Release"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Orvel.vst3"
cp -r "$artefacts/VST3/Orvel.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Orvel.vst3"

exec "$artefacts/Standalone/Orvel" "$@"
