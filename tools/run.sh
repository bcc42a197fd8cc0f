#!/usr/bin/env bash
# Builds the add-on and runs the demo: the simulated host opens the sample house, its palette
# shows the demo web application in headless Chromium, and the page runs signed steps whose
# receipts, pictures and model land in build/demo (open build/demo/index.html).
#   any further arguments go to `hostsim demo` (for example --browser line)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/tools/setup.sh"
build="${BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target hostsim korvane_addon
exec "$build/HostSim/hostsim" demo --module "$build/KorvaneAddOn.so" --out "$build/demo" "$@"
