#!/usr/bin/env bash
# Sets up a Debian 12 machine for building tolvar, then configures and builds.
# Idempotent: packages are installed only when missing, and `apt-get update`
# runs at most once, only when something must be installed.
#
#   scripts/setup.sh            install what is missing (the test tools too), build the program (Release)
#   scripts/setup.sh --demo     the same, without the test tools (what `make demo` runs)
#   scripts/setup.sh --asan     the same set-up, then only the sanitizer build: the program and every test
#   scripts/setup.sh --shape    the same set-up, then only the program-shape build (build/shape, see below)
#   scripts/setup.sh --fuzz     also install clang; configure and build only the fuzz targets (build/fuzz)
#   scripts/setup.sh --bench    also install ripgrep, the yardstick of bench/ci_scan.sh; build the benchmarks
#   scripts/setup.sh --deps     only install what is missing
#
# The tests compile once, in the sanitizer build, which runs all of them. The
# Release build is the program as shipped. The program-shape build links the
# program exactly as the Release build does (the static front, the core's
# libraries) but compiles it with -Og, at about half the compile time: its
# start-up and hook tests, which `make test` runs there, check the shape, not
# the optimisation (see docs/ARCHITECTURE.md, "Building").
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  nlohmann-json3-dev libtomlplusplus-dev libpcre2-dev libonig-dev libicu-dev
  libutf8proc-dev libcurl4-openssl-dev libcmark-gfm-dev libcmark-gfm-extensions-dev
  libsource-highlight-dev libboost-regex-dev libssl-dev libzip-dev libdtl-dev libfmt-dev libeigen3-dev libstemmer-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 tmux unzip curl
  lld bolt-15 valgrind
)
# The tests check generated files with real peers: YAML with python3-yaml,
# OpenAPI documents with an npm validator (tests/tools), PostgreSQL for schemas;
# numpy generates tiny embedding models and their reference vectors; pyte, a
# terminal emulator, replays what the terminal UI toolkit writes; procps gives
# the scripts pgrep, to see that no base process is left behind; Xvfb with
# xclip and xsel is a real X clipboard for the UI's copy.
# LLD, BOLT and valgrind (among the packages above) lay out the static
# front's code: LLD links it in the order of a profile, BOLT then packs the
# blocks the hook runs from valgrind's record of its checks (see
# src/app/CMakeLists.txt). LLD also links the sanitizer build's test
# executables several times faster.
# clang compiles the sanitizer build's test sources (not the program's), in
# about 60 % of g++'s time (see cmake/compile_with_clang.sh).
test_packages=(python3-yaml python3-numpy python3-pyte postgresql-15 procps xvfb xclip xsel clang)
# libFuzzer comes with clang's runtime libraries, which clang only recommends.
fuzz_packages=(clang libclang-rt-14-dev)

want_asan=0
want_shape=0
want_fuzz=0
program_only=0
want_bench=0
deps_only=0
for arg in "$@"; do
  case "$arg" in
    --demo) program_only=1 ;;
    --asan) want_asan=1 ;;
    --shape) want_shape=1 ;;
    --fuzz) want_fuzz=1 ;;
    --bench) packages+=(ripgrep); want_bench=1 ;;
    --deps) deps_only=1 ;;
    *) echo "setup.sh: unknown option: $arg" >&2; exit 2 ;;
  esac
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

[ "$want_fuzz" -eq 1 ] && packages+=("${fuzz_packages[@]}")
if [ "$program_only" -eq 0 ] && [ "$want_fuzz" -eq 0 ]; then
  packages+=("${test_packages[@]}")
  # Node.js may come from elsewhere than Debian; only a machine without npm gets Debian's.
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi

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

# configure_and_build DIR TYPE [CMAKE OPTIONS...] -- [BUILD TARGETS...]
# Configures every time (quick when nothing changed), so options given now
# apply to a build folder configured before.
configure_and_build() {
  local dir="$1" type="$2"
  shift 2
  local options=() targets=() target
  while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ "$#" -gt 0 ] && shift
  for target in "$@"; do targets+=(--target "$target"); done
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${options[@]}" "${launcher[@]}" >/dev/null
  cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
}

if [ "$want_fuzz" -eq 1 ]; then
  # Its own build: clang, every library instrumented, no tests or benchmarks.
  configure_and_build build/fuzz Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOLVAR_FUZZ=ON \
    -DTOLVAR_TESTS=OFF -DTOLVAR_BENCH=OFF -- tolvar_fuzz_targets
  exit 0
fi
if [ "$program_only" -eq 0 ]; then
  # Optional: the tests that use these tools skip, saying so, when the registry is out of reach.
  if [ ! -x tests/tools/node_modules/.bin/validate-api ] || [ ! -x tests/tools/node_modules/.bin/gitleaks ] ||
    [ ! -d tests/tools/node_modules/@modelcontextprotocol/sdk ]; then
    (cd tests/tools && timeout 300 npm ci --no-audit --no-fund --loglevel=error) ||
      echo "setup: could not install the npm test tools (tests/tools); the tests that need them will skip"
  fi
  scripts/ts_fixture_cache.sh ||
    echo "setup: could not fill the TypeScript fixture's npm cache; the TypeScript road rows will skip"
fi
# No benchmarks in the sanitizer build: their figures mean nothing there.
if [ "$want_asan" -eq 1 ]; then
  configure_and_build build/asan Debug -DTOLVAR_SANITIZE=ON -DTOLVAR_BENCH=OFF --
  exit 0
fi
if [ "$want_shape" -eq 1 ]; then
  # Its link order is the Release build's list; -Og makes other clones of
  # the same functions, so the check of the list's names is the Release build's.
  configure_and_build build/shape Release -DCMAKE_CXX_FLAGS_RELEASE="-Og -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-Og -DNDEBUG" \
    -DTOLVAR_SANITIZE=OFF -DTOLVAR_TESTS=ON -DTOLVAR_BENCH=OFF -DTOLVAR_FRONT_ORDER_CHECK=OFF -- tolvar
  exit 0
fi
# The Release build: the program, and the benchmarks when asked for.
if [ "$want_bench" -eq 1 ]; then
  configure_and_build build/release Release -DTOLVAR_SANITIZE=OFF -DTOLVAR_BENCH=ON -- tolvar tolvar_benchmarks
else
  configure_and_build build/release Release -DTOLVAR_SANITIZE=OFF -DTOLVAR_BENCH=OFF -- tolvar
fi
exit 0
