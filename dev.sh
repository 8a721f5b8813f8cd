#!/usr/bin/env bash
# Builds, tests and runs the library on a Debian machine.
#
#   ./dev.sh demo        build the library and run the demo (in build/default)
#   ./dev.sh test        build the library and run every test (the installed-consumer test included)
#   ./dev.sh sanitize    build and run the tests under AddressSanitizer and UndefinedBehaviorSanitizer
#                        (with clang; the other builds use g++)
#   ./dev.sh tsan        build and run the tests under ThreadSanitizer
#   ./dev.sh fuzz [S]    build the fuzz targets with clang and run each for S seconds (default 20)
#   ./dev.sh bench       build the benchmarks (and the comparisons with the peer libraries) and run them
#   ./dev.sh tidy        run clang-tidy (.clang-tidy) over src/, tools/, examples/; a finding fails
#
# Missing Debian packages are installed with apt-get when run as root; otherwise the script stops
# and prints the command to run. Build trees go under build/ (TORVA_BUILD_ROOT overrides);
# TORVA_JOBS sets the number of parallel build and test jobs (default: every core).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_root=${TORVA_BUILD_ROOT:-$here/build}
jobs=${TORVA_JOBS:-$(nproc 2>/dev/null || echo 2)}

base_packages=(cmake g++ make ninja-build pkgconf libgtest-dev libgmock-dev nlohmann-json3-dev libfmt-dev graphviz)
bench_packages=(libbenchmark-dev libboost-dev libboost-serialization-dev libcereal-dev libinih-dev)
fuzz_packages=(clang libclang-rt-dev)

need() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "dev.sh: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "dev.sh: missing packages; run this, then try again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# configure <tree> [cmake options...]: configures build/<tree> once, then builds it.
build() {
  local tree=$build_root/$1
  shift
  cmake -S "$here" -B "$tree" -G Ninja "$@" >/dev/null
  cmake --build "$tree" -j "$jobs"
}

run_tests() {
  local tree=$build_root/$1
  ctest --test-dir "$tree" --output-on-failure -j "$jobs" --timeout 1500
}

case "${1:-}" in
  demo)
    need "${base_packages[@]}"
    build default -DCMAKE_BUILD_TYPE=RelWithDebInfo
    # From the build tree, where the demo leaves its shapes file for torva-inspect, which draws it
    # beside the file when Graphviz is there.
    (cd "$build_root/default" && ./examples/torva-demo)
    if command -v dot >/dev/null; then
      (cd "$build_root/default" &&
        tools/torva-inspect --layout "$here/examples/shapes.layout" --dot torva-demo-shapes.dat |
        dot -Tsvg -o torva-demo-shapes.svg)
      echo "dev.sh: drew $build_root/default/torva-demo-shapes.svg"
    fi
    ;;
  test)
    need "${base_packages[@]}"
    build default -DCMAKE_BUILD_TYPE=RelWithDebInfo
    run_tests default
    ;;
  sanitize)
    # Built with clang, so that the two stages compile the library with both compilers.
    need "${base_packages[@]}" "${fuzz_packages[@]}"
    build asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
      -DTORVA_SANITIZE="address;undefined" -DTORVA_BUILD_EXAMPLES=OFF
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests asan
    ;;
  tsan)
    need "${base_packages[@]}"
    build tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVA_SANITIZE=thread -DTORVA_BUILD_EXAMPLES=OFF
    TSAN_OPTIONS=halt_on_error=1 run_tests tsan
    ;;
  fuzz)
    need "${base_packages[@]}" "${fuzz_packages[@]}"
    seconds=${2:-20}
    build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DBUILD_SHARED_LIBS=OFF \
      -DTORVA_SANITIZE="address;undefined" -DTORVA_BUILD_FUZZ=ON -DTORVA_BUILD_TESTS=OFF \
      -DTORVA_BUILD_EXAMPLES=OFF
    shopt -s nullglob
    for target in "$build_root"/fuzz/fuzz/fuzz_*; do
      [ -x "$target" ] || continue
      name=$(basename "$target")
      corpus=$build_root/fuzz/corpus/$name
      mkdir -p "$corpus"
      seeds=()
      [ -d "$here/fuzz/corpus/${name#fuzz_}" ] && seeds=("$here/fuzz/corpus/${name#fuzz_}")
      echo "dev.sh: fuzzing $name for ${seconds}s"
      (cd "$build_root/fuzz" && "$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -print_final_stats=0 "$corpus" "${seeds[@]}" 2>&1 | tail -n 3)
      test "${PIPESTATUS[0]}" -eq 0
    done
    ;;
  bench)
    need "${base_packages[@]}" "${bench_packages[@]}"
    build bench -DCMAKE_BUILD_TYPE=Release -DTORVA_BUILD_BENCH=ON -DTORVA_BUILD_TESTS=OFF
    for b in "$build_root"/bench/bench/bench_*; do
      [ -x "$b" ] && "$b" "${@:2}"
    done
    ;;
  tidy)
    # Configured only, with clang so that the flags in the compilation database are clang's;
    # run-clang-tidy exits non-zero when any file has a finding (WarningsAsErrors in .clang-tidy).
    need "${base_packages[@]}" clang clang-tidy
    cmake -S "$here" -B "$build_root/tidy" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    # Only the findings are shown, without colour codes (run-clang-tidy always asks for them),
    # each file's command line or its count of warnings hidden by the header filter.
    status=0
    run-clang-tidy -p "$build_root/tidy" -j "$jobs" -quiet "^$here/(src|tools|examples)/" \
      >"$build_root/tidy/clang-tidy.log" 2>&1 || status=$?
    sed 's/\x1b\[[0-9;]*m//g' "$build_root/tidy/clang-tidy.log" |
      grep -Ev '^(clang-tidy-[0-9]+ .* -p=|[0-9]+ warnings? generated\.$)' || true
    exit "$status"
    ;;
  *)
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
