#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_exports.sh <libtorva.so> [list]: compares the names the library exports with the checked-in
# list (exported_names.txt beside this script) and fails on any difference, so that adding or
# dropping an export is a visible decision. It also fails when the library exports a symbol outside
# its interface (namespace torva, with type information and virtual tables, and the C entry WEP),
# or any name of the internal POSIX layer (torva::platform::posix), which only the test build of
# the library offers, and to its tests alone.
#
# check_exports.sh --update <libtorva.so> [list]: rewrites the list from the library.
set -euo pipefail
update=false
if [ "${1:-}" = "--update" ]; then
  update=true
  shift
fi
lib=$1
list=${2:-$(dirname "$0")/exported_names.txt}
readelf -d "$lib" | grep -q 'Library soname: \[libtorva.so.1\]' || { echo "SONAME is not libtorva.so.1"; exit 1; }

# The exported names, demangled, without parameters, qualifiers or symbol versions, one a line.
exported=$(nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | c++filt |
  sed -E 's/\) const$/)/' | perl -pe 's/^(.*?[^ ])\((?!anonymous).*$/$1/' | LC_ALL=C sort -u)

stray=$(echo "$exported" |
  grep -v -E '^(WEP|(typeinfo for |typeinfo name for |vtable for |VTT for |guard variable for |non-virtual thunk to |virtual thunk to )?torva::.*)$' || true)
internal=$(echo "$exported" | grep -E 'torva::platform::posix::' || true)
if [ -n "$stray" ] || [ -n "$internal" ]; then
  [ -z "$stray" ] || { echo "exported outside the interface:"; echo "$stray"; }
  [ -z "$internal" ] || { echo "the internal POSIX layer is exported:"; echo "$internal"; }
  exit 1
fi

header=$(grep -E '^(#|$)' "$list" || true)
listed=$(grep -v -E '^(#|$)' "$list" | LC_ALL=C sort -u || true)

if $update; then
  {
    echo "$header"
    echo "$exported"
  } >"$list"
  echo "exports: $list rewritten ($(echo "$exported" | wc -l) names)"
  exit 0
fi

unlisted=$(LC_ALL=C comm -23 <(echo "$exported") <(echo "$listed"))
gone=$(LC_ALL=C comm -13 <(echo "$exported") <(echo "$listed"))
if [ -n "$unlisted" ] || [ -n "$gone" ]; then
  [ -z "$unlisted" ] || { echo "exported but not in $list:"; echo "$unlisted"; }
  [ -z "$gone" ] || { echo "in $list but no longer exported:"; echo "$gone"; }
  echo "If the change is intended (a name of the interface added or dropped), update the list with"
  echo "  $0 --update $lib $list"
  echo "and say why in the commit."
  exit 1
fi
echo "exports: $(echo "$exported" | wc -l) names as listed"
