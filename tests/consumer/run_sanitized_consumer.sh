#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run_sanitized_consumer.sh <torva build tree> <consumer project> <scratch dir> <c++ compiler>
#                           <sanitizers, as in TORVA_SANITIZE: address;undefined or thread>
# Installs a sanitizer tree into its own prefix and builds the modern consumer against it with the
# same instrumentation, through find_package(torva), then runs it; a sanitizer report fails it.
set -euo pipefail
build=$1 project=$2 work=$3 cxx=$4 sanitize=$5
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

flags="-fsanitize=${sanitize//;/,} -fno-omit-frame-pointer -fno-sanitize-recover=all"
cmake -S "$project" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=${sanitize//;/,}" >/dev/null
cmake --build "$work/cmake" --target modern >/dev/null
# As ./dev.sh sanitize runs the tests: leaks are reported, and any report ends the program.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  "$work/cmake/modern"
echo "sanitized consumer: the modern consumer ran under -fsanitize=${sanitize//;/,}"
