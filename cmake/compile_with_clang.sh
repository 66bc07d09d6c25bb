#!/bin/sh
# The compiler launcher of the sanitizer build's test sources: runs the
# compile CMake hands it with clang++ in place of g++, which compiles our
# unoptimised, uninstrumented test code in about 60 % of g++'s time (the
# program's own code stays with g++, which compiles it instrumented faster).
#
#   compile_with_clang.sh GXX CLANGXX [LAUNCHER...] GXX ARGS...
#
# GXX is the compiler CMake names after the launchers (it is dropped);
# LAUNCHER is the build's own launcher (ccache), kept in front of clang++.
# g++'s own warning switches that clang++ does not know are dropped.
gxx=$1
clangxx=$2
shift 2
launcher=
while [ "$#" -gt 0 ] && [ "$1" != "$gxx" ]; do
  launcher="$launcher $1"
  shift
done
if [ "$#" -eq 0 ]; then
  echo "compile_with_clang.sh: the compiler $gxx is not on the command line" >&2
  exit 2
fi
shift
for arg do
  shift
  case "$arg" in
    -Wno-restrict) ;;
    *) set -- "$@" "$arg" ;;
  esac
done
# shellcheck disable=SC2086 # the launcher is words, as CMake gives them
exec $launcher "$clangxx" "$@"
