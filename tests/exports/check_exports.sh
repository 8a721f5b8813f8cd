#!/usr/bin/env bash
# check_exports.sh <libtorva.so>: fails when the library exports a symbol outside its interface.
set -euo pipefail
lib=$1
readelf -d "$lib" | grep -q 'Library soname: \[libtorva.so.1\]' || { echo "SONAME is not libtorva.so.1"; exit 1; }
stray=$(nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | c++filt |
  grep -v -E '^(WEP|(typeinfo for |typeinfo name for |vtable for |VTT for |guard variable for |non-virtual thunk to |virtual thunk to )?torva::.*)$' || true)
if [ -n "$stray" ]; then
  echo "exported outside the interface:"
  echo "$stray"
  exit 1
fi
echo "exports: $(nm -D --defined-only "$lib" | wc -l) symbols, all in the interface"
