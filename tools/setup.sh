#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  openssl libssl-dev libcurl4-openssl-dev
  libjpeg62-turbo-dev libpng-dev libpng-tools zlib1g-dev
  rapidjson-dev nlohmann-json3-dev locales
  clang libclang-rt-14-dev
  chromium nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # npm may come with nodejs from elsewhere; a working command is enough
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    if [ "$p" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The demo's driver and the browser tests drive the installed Chromium through playwright-core,
# and the demo checks its model with the Khronos glTF validator: npm installs both into
# tools/demo, again whenever the lock file is newer than what is installed. In CI a failed
# install fails the setup, so that browser tests can never be skipped there unnoticed.
here="$(cd "$(dirname "$0")/.." && pwd)"
demo="$here/tools/demo"
if [ ! -f "$demo/node_modules/.package-lock.json" ] || [ "$demo/package-lock.json" -nt "$demo/node_modules/.package-lock.json" ]; then
  if ! (cd "$demo" && npm ci --no-audit --no-fund --silent); then
    echo "setup: npm ci in tools/demo failed; the demo and the browser tests need it"
    [ -z "${CI:-}" ] || exit 1
  fi
fi
