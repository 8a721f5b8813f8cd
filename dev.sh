#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds, tests and runs the library on a Debian machine.
#
#   ./dev.sh demo        build the library and run the demo (in build/default)
#   ./dev.sh test        build the library and run every test (the installed-consumer test included)
#   ./dev.sh sanitize    build and run the tests under AddressSanitizer and UndefinedBehaviorSanitizer
#                        (with clang; the other builds use g++)
#   ./dev.sh tsan        build and run the tests under ThreadSanitizer
#   ./dev.sh fuzz [S]    build the fuzz targets with clang and run each for S seconds (default 20)
#   ./dev.sh bench [ARGS] build every benchmark program (the comparisons with the peer libraries
#                        too), run each (ARGS go to each program) and end with a table of the ratios
#   ./dev.sh static      build the static library and run the tests against it
#   ./dev.sh tz          run every test of the default build under a daylight-saving zone
#   ./dev.sh format      check that every tracked C++ file is clang-formatted
#   ./dev.sh subproject  build the library inside a parent project (add_subdirectory, FetchContent)
#   ./dev.sh packages    build the Debian packages, check them with lintian, install them, build
#                        against them, remove them
#   ./dev.sh bench-build build the benchmark tree without running it
#   ./dev.sh tidy        run clang-tidy (.clang-tidy) over src/, tools/, examples/; a finding fails
#
# Missing Debian packages are installed with apt-get when run as root; otherwise the script stops
# and prints the command to run. Build trees go under build/ (TORVA_BUILD_ROOT overrides);
# TORVA_JOBS sets the number of parallel build and test jobs (default: every core); TORVA_WERROR=ON
# turns compiler warnings into errors (CI sets it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_root=${TORVA_BUILD_ROOT:-$here/build}
jobs=${TORVA_JOBS:-$(nproc 2>/dev/null || echo 2)}
werror=${TORVA_WERROR:-OFF}
daylight_zone='CET-1CEST,M3.5.0,M10.5.0/3'

base_packages=(cmake g++ make ninja-build pkgconf libgtest-dev libgmock-dev nlohmann-json3-dev libfmt-dev
  graphviz)
bench_packages=(libbenchmark-dev libboost-dev libboost-serialization-dev libcereal-dev libinih-dev libmsgpack-cxx-dev
  libmsgpack-cxx-dev
  python3)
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

# build <tree> [cmake options...]: configures build/<tree>, then builds it.
build() {
  local tree=$build_root/$1
  shift
  cmake -S "$here" -B "$tree" -G Ninja -DTORVA_WERROR="$werror" "$@" >/dev/null
  cmake --build "$tree" -j "$jobs"
}

# A tree with no tests fails: GoogleTest missing must not pass for a green run.
run_tests() {
  local tree=$build_root/$1
  ctest --test-dir "$tree" --output-on-failure -j "$jobs" --timeout 1500 --no-tests=error
}

# fuzz_one <program> <seconds> <log>: one fuzz target on its corpus and seeds, its output in <log>.
fuzz_one() {
  local target=$1 seconds=$2 log=$3
  local name corpus
  name=$(basename "$target")
  corpus=$build_root/fuzz/corpus/$name
  mkdir -p "$corpus"
  local seeds=()
  [ -d "$here/fuzz/corpus/${name#torva_fuzz_}" ] && seeds=("$here/fuzz/corpus/${name#torva_fuzz_}")
  (cd "$build_root/fuzz" && "$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -print_final_stats=0 "$corpus" "${seeds[@]}") >"$log" 2>&1
}

case "${1:-}" in
  demo)
    need "${base_packages[@]}"
    build default -DCMAKE_BUILD_TYPE=RelWithDebInfo
    # From the build tree, where the demo leaves its shapes file for torva-inspect, which draws it
    # beside the file when Graphviz is there: its first objects (the default limit) and its classes.
    (cd "$build_root/default" && ./examples/torva-demo)
    if command -v dot >/dev/null; then
      (cd "$build_root/default" &&
        tools/torva-inspect --layout torva-demo-shapes.layout --dot torva-demo-shapes.dat |
        dot -Tsvg -o torva-demo-shapes.svg &&
        tools/torva-inspect --layout torva-demo-shapes.layout --dot --classes torva-demo-shapes.dat |
        dot -Tsvg -o torva-demo-classes.svg)
      echo "dev.sh: drew $build_root/default/torva-demo-shapes.svg (the first objects) and"
      echo "dev.sh:   $build_root/default/torva-demo-classes.svg (the classes)"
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
    # Side by side, as many at a time as there are jobs: the run takes about S seconds per round.
    logs=$build_root/fuzz/logs
    mkdir -p "$logs"
    targets=()
    while IFS= read -r target; do targets+=("$target"); done < \
      <(find "$build_root/fuzz/fuzz" -maxdepth 1 -type f -executable -name 'torva_fuzz_*' | sort)
    [ ${#targets[@]} -gt 0 ] || { echo "dev.sh: no fuzz targets were built" >&2; exit 1; }
    echo "dev.sh: fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
    for target in "${targets[@]}"; do
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
      log=$logs/$(basename "$target").log
      rm -f "$log.failed"
      { fuzz_one "$target" "$seconds" "$log" || touch "$log.failed"; } &
    done
    wait
    failed=0
    for target in "${targets[@]}"; do
      log=$logs/$(basename "$target").log
      if [ -e "$log.failed" ]; then
        echo "dev.sh: $(basename "$target") failed:" >&2
        tail -n 40 "$log" >&2
        failed=1
      else
        echo "dev.sh: $(basename "$target"): clean"
      fi
    done
    [ "$failed" -eq 0 ]
    ;;
  bench)
    need "${base_packages[@]}" "${bench_packages[@]}"
    build bench -DCMAKE_BUILD_TYPE=Release -DTORVA_BUILD_BENCH=ON -DTORVA_BUILD_TESTS=OFF
    # CMake lists the programs it built (bench/ and bench/*/); each writes its JSON beside.
    results=$build_root/bench/results
    rm -rf "$results" && mkdir -p "$results"
    while IFS= read -r program; do
      [ -n "$program" ] || continue
      echo "dev.sh: running $(basename "$program")"
      "$program" --benchmark_out="$results/$(basename "$program").json" \
        --benchmark_out_format=json "${@:2}"
    done <"$build_root/bench/bench/programs.txt"
    python3 "$here/bench/ratios.py" "$results"/*.json
    ;;
  bench-build)
    need "${base_packages[@]}" "${bench_packages[@]}"
    build bench -DCMAKE_BUILD_TYPE=Release -DTORVA_BUILD_BENCH=ON -DTORVA_BUILD_TESTS=OFF
    echo "dev.sh: built $(grep -c . "$build_root/bench/bench/programs.txt") benchmark programs"
    ;;
  static)
    need "${base_packages[@]}"
    build static -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=OFF
    run_tests static
    ;;
  tz)
    # The default tree, every test once more in a zone with daylight saving east of Greenwich.
    need "${base_packages[@]}"
    build default -DCMAKE_BUILD_TYPE=RelWithDebInfo
    TZ=$daylight_zone run_tests default
    ;;
  format)
    need clang-format
    (cd "$here" && git ls-files -z '*.cpp' '*.h' |
      xargs -0 clang-format --dry-run -Werror)
    echo "dev.sh: every tracked C++ file is formatted"
    ;;
  subproject)
    need "${base_packages[@]}"
    "$here/tests/subproject/run_subproject.sh" "$here" "$build_root/subproject" "$werror"
    ;;
  packages)
    need "${base_packages[@]}" dpkg-dev file lintian
    "$here/tests/packages/run_packages.sh" "$here" "$build_root/packages" "$jobs" "$werror"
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
    # The comment at the top, from its first line of text to the line before `set -euo`.
    sed -n '/^# Builds/,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
