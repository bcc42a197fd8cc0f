#!/usr/bin/env bash
# Builds the project and runs every test through CTest.
#   BUILD_DIR=dir     build folder (default: build)
#   SANITIZE=1        AddressSanitizer + UndefinedBehaviorSanitizer build
#   SANITIZE=thread   ThreadSanitizer build
#   CTEST_ARGS=...    passed to ctest (e.g. -R to pick tests)
#   WERROR=1          warnings are errors
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/tools/setup.sh"

build="${BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DKORVANE_SANITIZE="${SANITIZE:-0}" \
  -DKORVANE_WERROR="${WERROR:-0}" \
  -DKORVANE_BENCH="${BENCH:-ON}" >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}"
ctest --test-dir "$build" --output-on-failure --parallel "${JOBS:-$(nproc)}" ${CTEST_ARGS:-}
