#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run_subproject.sh <torva checkout> <scratch dir> [ON|OFF for -Werror]
#
# 1. The bare build: only a compiler and CMake, so neither GoogleTest nor nlohmann-json is found.
#    `cmake -S . -B b && cmake --build b && cmake --install b` must build and install the library.
# 2. A parent project takes the library in with add_subdirectory, then with FetchContent from the
#    checkout; its configure step fails if the library adds more than its target or changes the
#    parent's settings, and it runs its program linked with the library.
set -euo pipefail
source=$(cd "$1" && pwd) work=$2 werror=${3:-OFF}
parent=$source/tests/subproject/parent
case "$work" in /*) ;; *) work=$PWD/$work ;; esac
rm -rf "$work"
mkdir -p "$work"

# 1. The bare build.
cmake -S "$source" -B "$work/bare" -DTORVA_WERROR="$werror" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON >"$work/bare.log"
grep -q 'GoogleTest not found, the tests are not built' "$work/bare.log"
grep -q 'nlohmann-json not found, torva-inspect is not built' "$work/bare.log"
cmake --build "$work/bare" -j "${TORVA_JOBS:-2}" >/dev/null
cmake --install "$work/bare" --prefix "$work/bare-prefix" >/dev/null
for wanted in include/torva/version.h include/torva/torva.h; do
  test -f "$work/bare-prefix/$wanted" || { echo "bare install lacks $wanted"; exit 1; }
done
find "$work/bare-prefix" -name 'libtorva.so.1' | grep -q . || { echo "no libtorva.so.1"; exit 1; }
echo "subproject: the bare build built and installed the library"

# 2. As a subproject, both ways.
for via in add_subdirectory FetchContent; do
  tree=$work/$via
  cmake -S "$parent" -B "$tree" -DTORVA_VIA="$via" -DTORVA_SOURCE="$source" \
    -DTORVA_WERROR="$werror" >"$tree.log" || { cat "$tree.log"; exit 1; }
  cmake --build "$tree" -j "${TORVA_JOBS:-2}" >/dev/null
  # Only the parent's own test is registered.
  tests=$(ctest --test-dir "$tree" -N | sed -n 's/^Total Tests: //p')
  test "$tests" = 1 || { echo "$via: $tests tests registered, expected the parent's one"; exit 1; }
  "$tree/parent_app"
done
echo "subproject: add_subdirectory and FetchContent built only the library"
