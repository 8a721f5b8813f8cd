#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's walk through the inspector, on the demo's own file and the layout it wrote:
#   walkthrough.sh <torva-demo> <torva-inspect> <scratch dir>
set -euo pipefail
demo=$1 inspect=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$demo" >/dev/null
layout=torva-demo-shapes.layout
"$inspect" --layout "$layout" torva-demo-shapes.dat >outline.txt
grep -q 'root: new #1 TCircle, data version 1' outline.txt
"$inspect" --layout "$layout" --json torva-demo-shapes.dat >shapes.json
sed -i 's/"label": "obj0"/"label": "first"/' shapes.json
"$inspect" --layout "$layout" --encode shapes.json edited.dat
"$demo" --read edited.dat >read.txt
grep -q 'circle "first"' read.txt
# Nothing but the edited label differs: the same edit made the other way round gives the file back.
sed -i 's/"label": "first"/"label": "obj0"/' shapes.json
"$inspect" --layout "$layout" --encode shapes.json back.dat
cmp -s back.dat torva-demo-shapes.dat
echo "walkthrough: decoded, edited, encoded and read back"
