#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# check_exports.sh <libtorva.so> [list]: compares the names the library exports with the checked-in
# list (exported_names.txt beside this script) and fails on any difference, so that adding or
# dropping an export is a visible decision. It also fails when the library exports a symbol outside
# its interface (namespace torva, with type information and virtual tables, and the C entry WEP),
# or a name of the internal POSIX layer (torva::platform::posix) that the list does not mark as
# test-only.
#
# check_exports.sh --update <libtorva.so> [list]: rewrites the list from the library, keeping the
# marks of the names still exported and marking the POSIX layer's names; a new name exported with
# TORVA_TEST_API gets its " [test]" mark by hand.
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
if [ -n "$stray" ]; then
  echo "exported outside the interface:"
  echo "$stray"
  exit 1
fi

header=$(grep -E '^(#|$)' "$list" || true)
entries=$(grep -v -E '^(#|$)' "$list" | LC_ALL=C sort -u || true)
listed=$(echo "$entries" | sed 's/ \[test\]$//' | LC_ALL=C sort -u)
marked=$(echo "$entries" | grep ' \[test\]$' | sed 's/ \[test\]$//' | LC_ALL=C sort -u || true)

if $update; then
  {
    echo "$header"
    echo "$exported" | while IFS= read -r name; do
      if grep -qxF "$name" <<<"$marked" || [[ $name == torva::platform::posix::* ]]; then
        echo "$name [test]"
      else
        echo "$name"
      fi
    done
  } >"$list"
  echo "exports: $list rewritten ($(echo "$exported" | wc -l) names)"
  exit 0
fi

unlisted=$(LC_ALL=C comm -23 <(echo "$exported") <(echo "$listed"))
gone=$(LC_ALL=C comm -13 <(echo "$exported") <(echo "$listed"))
unmarked=$(echo "$exported" | grep -E '^torva::platform::posix::' |
  LC_ALL=C comm -23 - <(echo "$marked") || true)
if [ -n "$unlisted" ] || [ -n "$gone" ] || [ -n "$unmarked" ]; then
  [ -z "$unlisted" ] || { echo "exported but not in $list:"; echo "$unlisted"; }
  [ -z "$gone" ] || { echo "in $list but no longer exported:"; echo "$gone"; }
  [ -z "$unmarked" ] || { echo "internal POSIX layer names not marked [test] in $list:"; echo "$unmarked"; }
  echo "If the change is intended (a name of the interface added or dropped, or a test-only export"
  echo "under TORVA_TEST_API), update the list with"
  echo "  $0 --update $lib $list"
  echo "mark a new test-only name with \" [test]\", and say why in the commit."
  exit 1
fi
echo "exports: $(echo "$exported" | wc -l) names as listed, $(echo "$marked" | grep -c . || true) of them test-only"
