#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run_packages.sh <torva checkout> <scratch dir> [jobs] [ON|OFF for -Werror]
#
# Builds the three Debian packages (libtorva1, libtorva-dev, torva-tools) with CPack and Debian's
# build flags, checks what each holds, runs lintian on them (any error or warning fails; the
# informational tags are shown and pass), installs them into this machine with dpkg -i, builds the
# consumer against /usr with find_package and with pkg-config (shared, and static from
# libtorva.a), runs it and torva-inspect, then removes the packages again. Needs root; refuses to
# run where any of them is installed already, so that it never removes what it did not install.
set -euo pipefail
source=$(cd "$1" && pwd) work=$2 jobs=${3:-2} werror=${4:-OFF}
case "$work" in /*) ;; *) work=$PWD/$work ;; esac
packages=(torva-tools libtorva-dev libtorva1)

[ "$(id -u)" -eq 0 ] || { echo "packages: needs root (dpkg -i)" >&2; exit 1; }
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    echo "packages: $p is installed already; remove it first" >&2
    exit 1
  fi
done
rm -rf "$work"
mkdir -p "$work"

# 1. Build: one tree for /usr, with the static library beside the shared one, and the hardening
# flags a Debian package is built with (stack protector, fortified calls, read-only relocations
# bound at load time).
tree=$work/build
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" LDFLAGS=$(flags LDFLAGS) \
  cmake -S "$source" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DTORVA_ALSO_STATIC=ON -DTORVA_BUILD_TESTS=OFF \
  -DTORVA_BUILD_EXAMPLES=OFF -DTORVA_WERROR="$werror" >/dev/null
cmake --build "$tree" -j "$jobs" >/dev/null
# CPack warns of the two maintainer scripts that packaging.cmake names and leaves out on purpose;
# its output is shown only when it fails.
(cd "$tree" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
version=$(sed -n 's/^#define TORVA_VERSION "\(.*\)"$/\1/p' "$tree/include/torva/version.h")
arch=$(dpkg --print-architecture)
deb() { echo "$tree/$1_${version}-1_${arch}.deb"; }

# 2. What each package holds and declares.
contains() {  # contains <package> <pattern>...
  local listing
  listing=$(dpkg-deb -c "$(deb "$1")")
  shift
  for pattern in "$@"; do
    grep -Eq "$pattern" <<<"$listing" || { echo "packages: no $pattern" >&2; exit 1; }
  done
}
contains libtorva1 '/libtorva\.so\.1$|libtorva\.so\.1 ->' "/libtorva\\.so\\.$version\$" \
  '/usr/share/doc/libtorva1/copyright$'
contains libtorva-dev '/libtorva\.a$' '/libtorva\.so ->' '/pkgconfig/torva\.pc$' \
  '/cmake/torva/torvaConfig\.cmake$' '/include/torva/version\.h$' '/include/torva/pstream\.h$'
contains torva-tools '/usr/bin/torva-inspect$' '/usr/share/doc/torva-tools/copyright$'
declares() {  # declares <package> <-I control file | -f field> <name> <pattern>
  dpkg-deb "$2" "$(deb "$1")" "$3" | grep -Eq "$4" ||
    { echo "packages: $1's $3 does not match $4" >&2; exit 1; }
}
declares libtorva1 -I shlibs "^libtorva 1 libtorva1 \(>= $version"
declares libtorva1 -I triggers '^activate-noawait ldconfig$'
declares libtorva1 -f Depends 'libstdc\+\+6'
declares libtorva-dev -f Depends "libtorva1 \(= $version"
declares torva-tools -f Depends "libtorva1 \(= $version"
if [ -f "$source/tools/streamtool/manual.1" ]; then
  contains torva-tools '/usr/share/man/man1/torva-inspect\.1\.gz$'
fi
for p in "${packages[@]}"; do
  contains "$p" "/usr/share/doc/$p/changelog\\.gz\$" "/usr/share/doc/$p/changelog\\.Debian\\.gz\$"
done
# ldconfig runs by the trigger alone: no maintainer script of CPack's beside it.
for script in postinst postrm; do
  if dpkg-deb -I "$(deb libtorva1)" "$script" >/dev/null 2>&1; then
    echo "packages: libtorva1 has a $script" >&2
    exit 1
  fi
done
# Stripped: no debug sections in the shared library, the program or any member of the archive.
unpacked=$work/unpacked
for p in "${packages[@]}"; do dpkg-deb -x "$(deb "$p")" "$unpacked"; done
for binary in "$unpacked"/usr/lib/*/libtorva.so.* "$unpacked"/usr/lib/*/libtorva.a \
  "$unpacked"/usr/bin/torva-inspect; do
  [ -L "$binary" ] && continue
  if readelf -S -W "$binary" | grep -q ' \.debug_'; then
    echo "packages: $binary has debug sections" >&2
    exit 1
  fi
done

# 3. Lintian: an error or a warning fails; informational tags are shown only.
lintian --fail-on error,warning --display-info "$(deb libtorva1)" "$(deb libtorva-dev)" \
  "$(deb torva-tools)" 2> >(grep -v 'running with root privileges' >&2)

# 4. Install, use, remove (the removal runs whatever happens in between).
remove() { dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true; }
trap remove EXIT
dpkg -i "$(deb libtorva1)" "$(deb libtorva-dev)" "$(deb torva-tools)" >/dev/null

project=$source/tests/consumer/project
cmake -S "$project" -B "$work/consumer" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer"
# No rpath and no LD_LIBRARY_PATH: the loader finds libtorva.so.1 through ldconfig.
# shellcheck disable=SC2046
c++ -std=c++17 "$project/consumer.cpp" -o "$work/consumer-pc" $(pkg-config --cflags --libs torva)
"$work/consumer-pc"
libdir=$(pkg-config --variable=libdir torva)
# shellcheck disable=SC2046
c++ -std=c++17 "$project/consumer.cpp" -o "$work/consumer-static" $(pkg-config --cflags torva) \
  -DTORVA_STATIC "$libdir/libtorva.a" -lpthread -ldl
if ldd "$work/consumer-static" | grep -q libtorva; then
  echo "packages: the static consumer still loads libtorva.so" >&2
  exit 1
fi
"$work/consumer-static"
test "$(torva-inspect --version)" = "torva-inspect $version"
torva-inspect --help >/dev/null

remove
trap - EXIT
if [ -e "$libdir/libtorva.so.1" ] || [ -e /usr/bin/torva-inspect ] ||
  dpkg-query -W -f='${Status}\n' "${packages[@]}" 2>/dev/null | grep -qv 'not-installed'; then
  echo "packages: files left after removal" >&2
  exit 1
fi
echo "packages: libtorva1, libtorva-dev and torva-tools $version built, installed, used and removed"
