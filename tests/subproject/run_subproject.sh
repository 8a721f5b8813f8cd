#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run_subproject.sh <torva checkout> <scratch dir> [ON|OFF for -Werror]
#
# 1. The bare build: only a compiler and CMake, so neither GoogleTest nor nlohmann-json is found.
#    `cmake -S . -B b && cmake --build b && cmake --install b` must build and install the library.
# 2. A parent project takes the library in with add_subdirectory, then with FetchContent from the
#    checkout; its configure step fails if the library adds more than its target or changes the
#    parent's variables or settings, and it runs its program linked with the library.
# 3. The parent's install carries none of the library's files, unless it sets TORVA_INSTALL.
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

# 3. The parent's install: its program only; with TORVA_INSTALL, the library's files too.
tree=$work/add_subdirectory
installed() {  # installed <prefix>: the library's files under it, one a line
  find "$1" \( -path '*/include/torva' -o -name 'libtorva*' -o -name 'torva.pc' \
    -o -path '*/cmake/torva' \) -prune -print
}
cmake --install "$tree" --prefix "$work/parent-prefix" >/dev/null
test -x "$work/parent-prefix/bin/parent_app" || { echo "the parent's install lacks its program"; exit 1; }
ours=$(installed "$work/parent-prefix")
test -z "$ours" || { echo "the parent's install carries the library's files: $ours"; exit 1; }
cmake "$tree" -DTORVA_INSTALL=ON >"$tree.log" || { cat "$tree.log"; exit 1; }
cmake --install "$tree" --prefix "$work/parent-prefix-torva" >/dev/null
for wanted in include/torva/version.h lib/pkgconfig/torva.pc lib/cmake/torva/torvaConfig.cmake \
  lib/libtorva.a; do
  find "$work/parent-prefix-torva" -path "*/${wanted#*/}" | grep -q . ||
    { echo "with TORVA_INSTALL=ON the parent's install lacks $wanted"; exit 1; }
done
echo "subproject: the parent's install carries the library only with TORVA_INSTALL=ON"
