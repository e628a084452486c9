#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: packages already present are
# skipped, so a second run costs one dpkg query. This is the only place packages are listed.
set -euo pipefail

packages=(
  # native toolchain and portable dependencies
  build-essential cmake ninja-build pkg-config clang-format
  libgcrypt20-dev nlohmann-json3-dev libbenchmark-dev
  # GoogleTest: built (natively) for the native tests, its sources for the Windows build
  libgtest-dev libgmock-dev googletest
  # fuzzing (libFuzzer + sanitizers) and the benchmark's reference Ed25519
  clang libclang-rt-14-dev libsodium-dev
  # the benchmark script counts the flush calls of one verification with it
  strace
  # the XML parser the tests read the appcast back with
  libexpat1-dev
  # Windows cross toolchain and its static libgcrypt
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  # Wine to run the Windows binaries, and the test HTTPS server's tooling
  wine wine64 openssl python3 procps
  # the integrating guide's C# declarations: compiled, and their layout checked against the C header
  mono-mcs mono-runtime
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done"
