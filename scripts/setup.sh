#!/usr/bin/env bash
# Sets up a Debian 12 machine for building tolvar, then configures and builds.
# Idempotent: packages are installed only when missing, and `apt-get update`
# runs at most once, only when something must be installed.
#
#   scripts/setup.sh            install what is missing, configure and build (Release)
#   scripts/setup.sh --asan     also configure and build the sanitizer build
#   scripts/setup.sh --deps     only install what is missing
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  nlohmann-json3-dev libtomlplusplus-dev libpcre2-dev libonig-dev libicu-dev
  libutf8proc-dev libcurl4-openssl-dev libcmark-gfm-dev libcmark-gfm-extensions-dev
  libsource-highlight-dev libssl-dev libzip-dev libdtl-dev libfmt-dev libeigen3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 tmux unzip
)

want_asan=0
deps_only=0
for arg in "$@"; do
  case "$arg" in
    --asan) want_asan=1 ;;
    --deps) deps_only=1 ;;
    *) echo "setup.sh: unknown option: $arg" >&2; exit 2 ;;
  esac
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ "$deps_only" -eq 1 ] && exit 0

jobs="$(nproc 2>/dev/null || echo 2)"
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

configure_and_build() {
  local dir="$1" type="$2" sanitize="$3"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DTOLVAR_SANITIZE="$sanitize" "${launcher[@]}" >/dev/null
  fi
  cmake --build "$dir" --parallel "$jobs"
}

configure_and_build build/release Release OFF
[ "$want_asan" -eq 1 ] && configure_and_build build/asan Debug ON
exit 0
