#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo's file drawn with Graphviz: torva-inspect --dot, rendered by dot -Tsvg, shows the first
# objects of the demo's 20,000 shapes (ten here, to keep the render short), the node that stands
# for the rest and the legend; --dot --classes a node per class.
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
"$inspect" --layout torva-demo-shapes.layout --dot --max-objects 10 torva-demo-shapes.dat >objects.dot
dot -Tsvg objects.dot >objects.svg
# The stream, ten objects, the rest, and a pair of points for each of the legend's two styles.
nodes=$(grep -c 'class="node"' objects.svg)
[ "$nodes" -eq 16 ] || { echo "dot_render: $nodes nodes in the object graph, 16 expected" >&2; exit 1; }
grep -q '>#1 TCircle<' objects.svg
grep -q '>#10 TBox<' objects.svg
grep -q '>19990 more objects not drawn<' objects.svg
grep -q '>legend<' objects.svg
grep -q '>back&#45;reference: to an object written before<' objects.svg
"$inspect" --layout torva-demo-shapes.layout --dot --classes torva-demo-shapes.dat >classes.dot
dot -Tsvg classes.dot >classes.svg
# The stream, two classes, and the legend's two pairs of points.
nodes=$(grep -c 'class="node"' classes.svg)
[ "$nodes" -eq 7 ] || { echo "dot_render: $nodes nodes in the class graph, 7 expected" >&2; exit 1; }
grep -q '>TCircle<' classes.svg
grep -q '>TBox<' classes.svg
grep -q '>10000 objects<' classes.svg
echo "dot_render: the demo's file drawn, its first objects and its classes"
