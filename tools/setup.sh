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

# Browser tests drive the installed Chromium through playwright-core.
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$here/Tests/Web/package.json" ] && [ ! -d "$here/Tests/Web/node_modules/playwright-core" ]; then
  (cd "$here/Tests/Web" && npm install --no-audit --no-fund --silent) || echo "setup: npm install failed; browser tests will be skipped"
fi
