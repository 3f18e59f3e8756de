#!/usr/bin/env bash
# Installs the Debian 12 packages the build, tests and benchmarks need.
# Idempotent: runs apt-get (and its update) only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev clang-format
  capnproto libcapnp-dev
  nlohmann-json3-dev
  libcli11-dev
  libspdlog-dev libfmt-dev
  uuid-dev
  libcurl4-openssl-dev
  libssl-dev
  nettle-dev
  libutf8proc-dev
  libmd4c-dev libmd4c-html0-dev
  libstb-dev
  libzstd-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev
  libicu-dev
  jq
  chromium chromium-driver python3-selenium
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
