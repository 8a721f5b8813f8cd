#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo's file drawn with Graphviz: torva-inspect --dot, rendered by dot -Tsvg, has a node for
# the stream and one per class of the demo's 20,000 shapes (past 500 objects the class graph).
#   dot_render.sh <torva-demo> <torva-inspect> <scratch dir>   (the layout is the one the demo writes)
set -euo pipefail
demo=$1 inspect=$2 work=$3
if ! command -v dot >/dev/null; then
  echo "dot_render: Graphviz's dot is not installed (Debian package graphviz): skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$demo" >/dev/null
"$inspect" --layout torva-demo-shapes.layout --dot torva-demo-shapes.dat >shapes.dot
dot -Tsvg shapes.dot >shapes.svg
nodes=$(grep -c 'class="node"' shapes.svg)
[ "$nodes" -eq 3 ] || { echo "dot_render: $nodes nodes, 3 expected" >&2; exit 1; }
grep -q '>TCircle<' shapes.svg
grep -q '>TBox<' shapes.svg
grep -q '>10000 objects<' shapes.svg
echo "dot_render: the demo's file drawn, $nodes nodes"
