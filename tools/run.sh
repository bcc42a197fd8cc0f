#!/usr/bin/env bash
# Builds the add-on and runs the simulated host with it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/tools/setup.sh"
build="${BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target hostsim korvane_addon
exec "$build/HostSim/hostsim" --module "$build/KorvaneAddOn.so" "$@"
