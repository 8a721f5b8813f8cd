#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run_consumer.sh <torva build tree> <consumer project> <scratch dir> <c++ compiler>
set -euo pipefail
build=$1 project=$2 work=$3 cxx=$4
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

# 1. CMake: find_package(torva 1 CONFIG REQUIRED) and torva::torva; the modern consumer uses each
# standard-library addition (and the {fmt} formatters where fmt is installed).
cmake -S "$project" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"
"$work/cmake/modern"

# 1b. The same with clang where it is installed: its default language level is older than the
# headers need, so this shows the package hands C++17 on to its clients.
if command -v clang++ >/dev/null 2>&1; then
  cmake -S "$project" -B "$work/cmake-clang" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$work/cmake-clang" >/dev/null
  "$work/cmake-clang/consumer"
  "$work/cmake-clang/modern"
fi

# 2. pkg-config: torva.pc.
pc=$(dirname "$(find "$prefix" -name torva.pc | head -n 1)")
libdir=$(PKG_CONFIG_PATH=$pc pkg-config --variable=libdir torva)
# shellcheck disable=SC2046
"$cxx" -std=c++17 "$project/consumer.cpp" -o "$work/consumer-pc" \
  $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs torva) -Wl,-rpath,"$libdir"
"$work/consumer-pc"
# 3. The installed tool runs from the prefix and names the installed version.
"$prefix/bin/torva-inspect" --help >/dev/null
version=$(PKG_CONFIG_PATH=$pc pkg-config --modversion torva)
test "$("$prefix/bin/torva-inspect" --version)" = "torva-inspect $version"
echo "installed consumer: find_package (the modern consumer too) and pkg-config builds ran, and the installed tool"
