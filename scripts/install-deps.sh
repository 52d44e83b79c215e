#!/usr/bin/env bash
# Installs every Debian package the build and the tests need; `install-deps.sh bench` adds what only the
# benchmarks use (the reference JSON libraries, a static file server and a load generator).
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail
kind="${1:-}"

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config clang-19 libclang-rt-19-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libfmt-dev libre2-dev libicu-dev libssl-dev libcurl4-openssl-dev libboost-dev
  libpng-dev libjpeg-dev libwebp-dev libbrotli-dev libqrcodegencpp-dev
  openssl ca-certificates
  chromium
)

if [[ $kind == bench ]]; then
  PACKAGES+=(rapidjson-dev libsimdjson-dev nginx wrk curl)
fi

# The browser tests run on node and npm; a node installed another way is used as it is.
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
