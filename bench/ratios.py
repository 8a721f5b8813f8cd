#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""ratios.py RESULT.json...: the table of peer ratios from Google Benchmark JSON output.

A benchmark's name is its library and its case: "TorvaGraphWrite/1000", "BM_Torva_Find/10000" and
"BM_InihParseOnce" are the libraries Torva, Torva and Inih and the cases "GraphWrite/1000",
"Find/10000" and "ParseOnce"; a capitalised word as the second element names the library there, so
"BM_Read/Boost/InOrder/Memory/100" is Boost's case "Read/InOrder/Memory/100". Every case that TORVA and at least one peer both ran gives one row
per peer: the two times and our time over the peer's (below 1: TORVA is faster). New cases pair
up by themselves; a case only one side runs is left out. Run settings that Google Benchmark adds
to a name ("/iterations:5", "/manual_time", "/real_time") are not part of the case.
"""
import json
import re
import sys

NAME = re.compile(r"^(?:BM_)?([A-Z][a-z0-9]*)_?(.+)$")
LIBRARY_ELEMENT = re.compile(r"^(?:BM_)?([^/]+)/([A-Z][a-z]+)(/.*)?$")
RUN_SETTINGS = re.compile(r"/(?:iterations:\d+|repeats:\d+|min_time:[\d.]+s?|manual_time|real_time|process_time|threads:\d+)")


def readable(ns):
    """A time in ns, in the unit that keeps it short."""
    for unit, size in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= size:
            return f"{ns / size:.3g} {unit}"
    return f"{ns:.3g} ns"


def cases(paths):
    """{case: {library: real time in ns}} over every file, the fastest run of each name kept."""
    table = {}
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                runs = json.load(f).get("benchmarks", [])
        except (OSError, ValueError) as e:
            print(f"ratios: skipping {path}: {e}", file=sys.stderr)
            continue
        for run in runs:
            if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
                continue
            name = RUN_SETTINGS.sub("", run.get("run_name", run["name"]))
            element = LIBRARY_ELEMENT.match(name)
            if element:
                library, case = element.group(2).lower(), element.group(1) + (element.group(3) or "")
            else:
                match = NAME.match(name)
                if not match:
                    continue
                library, case = match.group(1).lower(), match.group(2)
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
            ns = run["real_time"] * scale
            known = table.setdefault(case, {}).get(library)
            table[case][library] = ns if known is None else min(known, ns)
    return table


def main(paths):
    rows = []
    for case, times in sorted(cases(paths).items()):
        ours = times.get("torva")
        if not ours:
            continue
        for peer, theirs in sorted(times.items()):
            if peer != "torva":
                rows.append((case, peer, ours, theirs, ours / theirs))
    if not rows:
        print("peer ratios: no case was run by TORVA and a peer")
        return 0
    width = max(len(r[0]) for r in rows)
    print("peer ratios (TORVA's time over the peer's; below 1 means TORVA is faster)")
    print(f"{'case':<{width}}  {'peer':<9} {'TORVA':>10} {'peer':>10} {'ratio':>6}")
    for case, peer, ours, theirs, ratio in rows:
        print(f"{case:<{width}}  {peer:<9} {readable(ours):>10} {readable(theirs):>10} {ratio:>6.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
