#!/usr/bin/env bash
# check_exports.sh <libtorva.so> [test-only list]: fails when the library exports a symbol outside
# its interface, or a name of the internal POSIX layer (torva::platform::posix) that the list of
# test-only exports does not hold, or when the list holds a name no longer exported.
set -euo pipefail
lib=$1
list=${2:-$(dirname "$0")/test_only_exports.txt}
readelf -d "$lib" | grep -q 'Library soname: \[libtorva.so.1\]' || { echo "SONAME is not libtorva.so.1"; exit 1; }
exported=$(nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | c++filt)
stray=$(echo "$exported" |
  grep -v -E '^(WEP|(typeinfo for |typeinfo name for |vtable for |VTT for |guard variable for |non-virtual thunk to |virtual thunk to )?torva::.*)$' || true)
if [ -n "$stray" ]; then
  echo "exported outside the interface:"
  echo "$stray"
  exit 1
fi
test_only=$(echo "$exported" | grep -E '^torva::platform::posix::' | sed 's/(.*//' | sort -u || true)
listed=$(grep -v -E '^(#|$)' "$list" | sort -u)
unlisted=$(comm -23 <(echo "$test_only") <(echo "$listed"))
gone=$(comm -13 <(echo "$test_only") <(echo "$listed"))
if [ -n "$unlisted" ] || [ -n "$gone" ]; then
  [ -z "$unlisted" ] || { echo "test-only exports missing from $list:"; echo "$unlisted"; }
  [ -z "$gone" ] || { echo "listed in $list but not exported:"; echo "$gone"; }
  exit 1
fi
echo "exports: $(echo "$exported" | wc -l) symbols, all in the interface;" \
  "$(echo "$listed" | wc -l) test-only names, all listed"
