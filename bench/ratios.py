#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""ratios.py RESULT.json...: the table of comparisons from Google Benchmark JSON output.

Every comparison that the benchmark programs run is one line of COMPARISONS below: what it
compares, the benchmark timed for TORVA, the one (or ones) it is measured against, and the goal
for the ratio. A ratio is TORVA's time over the other's: below 1, TORVA is faster. Where several
benchmarks are given against one, the fastest of them counts ("the faster of cereal and Boost").
A name is the benchmark's name without "BM_" and without the run settings that Google Benchmark
adds ("/iterations:5", "/manual_time", "/real_time"); a pattern's groups carry the arguments over,
so one line covers every size a benchmark runs. Each run's fastest repetition is taken.

The floors, each a hand-written program beside the libraries, so that a ratio shows what a
library's format, checks and bookkeeping cost:
  Floor (pstream_std)   this library's very bytes written by hand into a std::string and read back
                        by hand into the same containers, shared objects tracked in a hash index;
                        Torva, cereal and Boost there write into the same kind of std::string,
                        grown alike (from 1 KiB, doubling) and moved out with no copy; msgpack
                        both into that and into its own sbuffer, the faster counting
  Floor (pstream_graph) the same for the object graph: a writer with an unordered_map from address
                        to number and a reader with a vector of objects by number, this library's bytes
  push_back (objtable)  the same entries appended to a std::vector: what registering n objects
                        costs when the table is nothing but an array
  LibraryRead           the library reading the file that the inspector decodes (its own floor)
  std::chrono           the standard library's inline civil calendar (no validity check)
  ReadWrittenFile       a profile read of a file this library wrote: its freshness is one pread
                        of the change counter in the file's lock file

A comparison whose benchmarks were not both run (a peer not installed, a filter) is left out.
MEASURES below are figures a benchmark reports as a counter (peak memory over the file's size),
tabled beside the ratios with their goals.
"""
import json
import re
import sys

RUN_SETTINGS = re.compile(
    r"/(?:iterations:\d+|repeats:\d+|min_time:[\d.]+s?|manual_time|real_time|process_time|threads:\d+)"
)

# (what is compared, TORVA's benchmark, the others, goal). Patterns match whole names.
COMPARISONS = [
    # Object graphs (bench/pstream_graph): the argument is the number of objects.
    ("object graph write vs faster of cereal, Boost", r"Write/Torva/(\w+)/(\w+)/(\d+)",
     [r"Write/Cereal/\1/\2/\3", r"Write/Boost/\1/\2/\3"], "<= 0.4"),
    ("object graph read vs faster of cereal, Boost", r"Read/Torva/(\w+)/(\w+)/(\d+)",
     [r"Read/Cereal/\1/\2/\3", r"Read/Boost/\1/\2/\3"], "<= 0.25"),
    ("object graph write vs floor", r"Write/Torva/(\w+)/(StringBuf)/(\d+)",
     [r"Write/Floor/\1/\2/\3"], "<= 4"),
    ("object graph read vs floor", r"Read/Torva/(\w+)/(\w+)/(\d+)", [r"Read/Floor/\1/\2/\3"],
     "<= 2"),
    # Standard types (bench/pstream_std).
    ("vector<string> 100,000 write vs cereal", r"VectorStringWrite/Torva",
     [r"VectorStringWrite/Cereal"], "< 1"),
    ("vector<string> 100,000 write vs Boost", r"VectorStringWrite/Torva",
     [r"VectorStringWrite/Boost"], "< 1"),
    ("vector<string> 100,000 write vs msgpack", r"VectorStringWrite/Torva",
     [r"VectorStringWrite/Msgpack", r"VectorStringWrite/MsgpackSbuffer"], "< 1"),
    ("vector<string> 100,000 write vs floor", r"VectorStringWrite/Torva",
     [r"VectorStringWrite/Floor"], "<= 1.5"),
    ("vector<string> 100,000 read vs cereal", r"VectorStringRead/Torva",
     [r"VectorStringRead/Cereal"], "< 1"),
    ("vector<string> 100,000 read vs Boost", r"VectorStringRead/Torva",
     [r"VectorStringRead/Boost"], "< 1"),
    ("vector<string> 100,000 read vs msgpack", r"VectorStringRead/Torva",
     [r"VectorStringRead/Msgpack"], "< 1"),
    ("vector<string> 100,000 read vs floor", r"VectorStringRead/Torva",
     [r"VectorStringRead/Floor"], "-"),
    ("map<string,int> 100,000 write vs cereal", r"MapStringIntWrite/Torva",
     [r"MapStringIntWrite/Cereal"], "< 1"),
    ("map<string,int> 100,000 write vs Boost", r"MapStringIntWrite/Torva",
     [r"MapStringIntWrite/Boost"], "< 1"),
    ("map<string,int> 100,000 write vs msgpack", r"MapStringIntWrite/Torva",
     [r"MapStringIntWrite/Msgpack", r"MapStringIntWrite/MsgpackSbuffer"], "< 1"),
    ("map<string,int> 100,000 write vs floor", r"MapStringIntWrite/Torva",
     [r"MapStringIntWrite/Floor"], "<= 2"),
    ("map<string,int> 100,000 read vs cereal", r"MapStringIntRead/Torva",
     [r"MapStringIntRead/Cereal"], "< 1"),
    ("map<string,int> 100,000 read vs Boost", r"MapStringIntRead/Torva",
     [r"MapStringIntRead/Boost"], "< 1"),
    ("map<string,int> 100,000 read vs msgpack", r"MapStringIntRead/Torva",
     [r"MapStringIntRead/Msgpack"], "< 1"),
    ("map<string,int> 100,000 read vs floor", r"MapStringIntRead/Torva",
     [r"MapStringIntRead/Floor"], "<= 1.2"),
    ("vector<shared_ptr> 65,534 write vs cereal", r"SharedGraphWrite/Torva",
     [r"SharedGraphWrite/Cereal"], "<= 0.6"),
    ("vector<shared_ptr> 65,534 write vs Boost", r"SharedGraphWrite/Torva",
     [r"SharedGraphWrite/Boost"], "< 1"),
    ("vector<shared_ptr> 65,534 write vs floor", r"SharedGraphWrite/Torva",
     [r"SharedGraphWrite/Floor"], "<= 3"),
    ("vector<shared_ptr> 65,534 read vs cereal", r"SharedGraphRead/Torva",
     [r"SharedGraphRead/Cereal"], "<= 0.6"),
    ("vector<shared_ptr> 65,534 read vs Boost", r"SharedGraphRead/Torva",
     [r"SharedGraphRead/Boost"], "< 1"),
    ("vector<shared_ptr> 65,534 read vs floor", r"SharedGraphRead/Torva",
     [r"SharedGraphRead/Floor"], "<= 3"),
    ("vector<int32_t> 1,000,000 write vs cereal", r"VectorInt32Write/Torva",
     [r"VectorInt32Write/Cereal"], "<= 1"),
    ("vector<int32_t> 1,000,000 write vs Boost", r"VectorInt32Write/Torva",
     [r"VectorInt32Write/Boost"], "<= 1"),
    ("vector<int32_t> 1,000,000 write vs msgpack", r"VectorInt32Write/Torva",
     [r"VectorInt32Write/Msgpack", r"VectorInt32Write/MsgpackSbuffer"], "<= 1"),
    ("vector<int32_t> 1,000,000 write vs floor", r"VectorInt32Write/Torva",
     [r"VectorInt32Write/Floor"], "~ 1"),
    ("vector<int32_t> 1,000,000 read vs cereal", r"VectorInt32Read/Torva",
     [r"VectorInt32Read/Cereal"], "<= 1"),
    ("vector<int32_t> 1,000,000 read vs Boost", r"VectorInt32Read/Torva",
     [r"VectorInt32Read/Boost"], "<= 1"),
    ("vector<int32_t> 1,000,000 read vs msgpack", r"VectorInt32Read/Torva",
     [r"VectorInt32Read/Msgpack"], "<= 1"),
    ("vector<int32_t> 1,000,000 read vs floor", r"VectorInt32Read/Torva",
     [r"VectorInt32Read/Floor"], "~ 1"),
    ("vector<double> 1,000,000 write vs cereal", r"VectorDoubleWrite/Torva",
     [r"VectorDoubleWrite/Cereal"], "<= 1"),
    ("vector<double> 1,000,000 write vs Boost", r"VectorDoubleWrite/Torva",
     [r"VectorDoubleWrite/Boost"], "<= 1"),
    ("vector<double> 1,000,000 write vs msgpack", r"VectorDoubleWrite/Torva",
     [r"VectorDoubleWrite/Msgpack", r"VectorDoubleWrite/MsgpackSbuffer"], "<= 1"),
    ("vector<double> 1,000,000 write vs floor", r"VectorDoubleWrite/Torva",
     [r"VectorDoubleWrite/Floor"], "~ 1"),
    ("vector<double> 1,000,000 read vs cereal", r"VectorDoubleRead/Torva",
     [r"VectorDoubleRead/Cereal"], "<= 1"),
    ("vector<double> 1,000,000 read vs Boost", r"VectorDoubleRead/Torva",
     [r"VectorDoubleRead/Boost"], "<= 1"),
    ("vector<double> 1,000,000 read vs msgpack", r"VectorDoubleRead/Torva",
     [r"VectorDoubleRead/Msgpack"], "<= 1"),
    ("vector<double> 1,000,000 read vs floor", r"VectorDoubleRead/Torva",
     [r"VectorDoubleRead/Floor"], "~ 1"),
    # The inspector (bench/streamtool), each mode against the library's read of the same file;
    # the case is the kind of file and its count of objects.
    ("torva-inspect --summary vs library read", r"InspectSummary/(\w+)/(\d+)",
     [r"LibraryRead/\1/\2"], "<= 1.5"),
    ("torva-inspect outline vs library read", r"InspectOutline/(\w+)/(\d+)",
     [r"LibraryRead/\1/\2"], "<= 3"),
    ("torva-inspect --json vs library read", r"InspectJson/(\w+)/(\d+)", [r"LibraryRead/\1/\2"],
     "<= 4"),
    ("torva-inspect --encode vs library read", r"InspectEncode/(\w+)/(\d+)",
     [r"LibraryRead/\1/\2"], "<= 4"),
    ("torva-inspect decoding alone vs library read", r"InspectDecode/(\w+)/(\d+)",
     [r"LibraryRead/\1/\2"], "-"),
    ("JSON library parse of the --json text vs library read", r"InspectJsonParse/(\w+)/(\d+)",
     [r"LibraryRead/\1/\2"], "-"),
    # Dates (bench/datetime).
    ("Ymd() vs year_month_day{sys_days}", r"Ymd", [r"StdFromDays"], "<= 1"),
    ("Mdy() vs year_month_day{sys_days}", r"Mdy", [r"StdFromDays"], "<= 1"),
    ("Jday() vs sys_days{year_month_day}", r"Jday", [r"StdToDays"], "<= 1"),
    ("TDate(d, m, y) vs sys_days{year_month_day}", r"DateFromParts", [r"StdToDays"], "<= 1"),
    ("date AsString(format) vs snprintf", r"AsString/(\d)", [r"Snprintf/\1"], "-"),
    ("date AsString(format) vs strftime", r"AsString/(\d)", [r"Strftime/\1"], "-"),
    ("date ParseFrom(format) vs std::get_time", r"ParseFrom/(\d)", [r"GetTime/\1"], "-"),
    # Profiles (bench/profile).
    ("profile read, file it did not write vs file it wrote", r"TorvaReadForeignFile",
     [r"TorvaReadWrittenFile"], "<= 2"),
    ("profile read, relative name vs file it wrote", r"TorvaCachedReadRelativeName",
     [r"TorvaReadWrittenFile"], "-"),
    ("TProfile, bare name in . vs absolute name", r"TorvaProfileBareName",
     [r"TorvaProfileAbsoluteName"], "<= 2"),
    ("profile read, file it wrote vs inih map lookup", r"TorvaReadWrittenFile",
     [r"InihMapLookup"], "-"),
    ("profile parse vs inih parse into a map", r"TorvaParseOnce", [r"InihParseOnce"], "-"),
    # File names, identity tables, the tree, the message queue.
    ("TFileName parse+compose vs filesystem::path split", r"TorvaParseCompose",
     [r"FilesystemSplit"], "-"),
    ("written-objects table vs push_back", r"WrittenObjectsRegister/(\d+)",
     [r"WrittenEntriesPushBack/\1"], "-"),
    ("written-objects table, descending vs push_back", r"WrittenObjectsRegisterDescending/(\d+)",
     [r"WrittenEntriesPushBack/\1"], "-"),
    ("read-objects table vs push_back", r"ReadObjectsRegister/(\d+)",
     [r"ReadPointersPushBack/\1"], "-"),
    ("tree insert vs Boost intrusive", r"Torva_Insert(.*)", [r"Boost_Insert\1"], "-"),
    ("tree insert vs std::multiset", r"Torva_Insert(.*)", [r"Multiset_Insert\1"], "-"),
    ("tree find vs Boost intrusive", r"Torva_Find(.*)", [r"Boost_Find\1"], "-"),
    ("tree find vs std::multiset", r"Torva_Find(.*)", [r"Multiset_Find\1"], "-"),
    ("tree remove vs Boost intrusive", r"Torva_Remove(.*)", [r"Boost_Remove\1"], "-"),
    ("tree remove vs std::multiset", r"Torva_Remove(.*)", [r"Multiset_Remove\1"], "-"),
    ("tree walk (internal) vs Boost intrusive", r"Torva_WalkInternal(.*)", [r"Boost_Walk\1"],
     "-"),
    ("tree walk (external) vs Boost intrusive", r"Torva_WalkExternal(.*)", [r"Boost_Walk\1"],
     "-"),
    ("tree walk (external) vs std::multiset", r"Torva_WalkExternal(.*)", [r"Multiset_Walk\1"],
     "-"),
    ("tree flush vs Boost intrusive clear", r"Torva_Flush(.*)", [r"Boost_ClearAndDispose\1"],
     "-"),
    ("message loop wake vs condition-variable round trip", r"CrossThreadWake",
     [r"CondVarRoundTrip"], "-"),
]

# (what is measured, the benchmark, its counter, goal): a figure reported as a counter.
MEASURES = [
    ("torva-inspect --encode peak memory / stream file", r"InspectEncode/(\w+)/(\d+)",
     "peak_per_file_byte", "<= 2"),
    ("torva-inspect --encode peak memory / JSON text", r"InspectEncode/(\w+)/(\d+)",
     "peak_per_json_byte", "-"),
    ("torva-inspect --json text / stream file", r"InspectJsonParse/(\w+)/(\d+)",
     "json_per_file_byte", "-"),
]


def readable(ns):
    """A time in ns, in the unit that keeps it short."""
    for unit, size in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= size:
            return f"{ns / size:.3g} {unit}"
    return f"{ns:.3g} ns"


def times(paths, counters=None):
    """{name: real time in ns} over every file, the fastest run of each name kept; `counters`,
    if given, gets {name: {counter: value}} of the runs (the largest value of each kept)."""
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
            if name.startswith("BM_"):
                name = name[3:]
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
            ns = run["real_time"] * scale
            table[name] = min(ns, table.get(name, ns))
            if counters is not None:
                for measure in MEASURES:
                    value = run.get(measure[2])
                    if isinstance(value, (int, float)):
                        kept = counters.setdefault(name, {})
                        kept[measure[2]] = max(value, kept.get(measure[2], value))
    return table


def rows(table):
    """(what, argument, ours, theirs, ratio, goal) for every comparison both sides ran."""
    out = []
    for what, ours, others, goal in COMPARISONS:
        pattern = re.compile(ours)
        for name in sorted(table):
            match = pattern.fullmatch(name)
            if not match:
                continue
            theirs = [table[n] for n in (match.expand(o) for o in others) if n in table]
            if not theirs:
                continue
            argument = "/".join(g for g in match.groups() if g) or "-"
            out.append((what, argument, table[name], min(theirs), table[name] / min(theirs), goal))
    return out


def measures(counters):
    """(what, argument, value, goal) for every measure a benchmark reported."""
    out = []
    for what, pattern_text, counter, goal in MEASURES:
        pattern = re.compile(pattern_text)
        for name in sorted(counters):
            match = pattern.fullmatch(name)
            if match and counter in counters[name]:
                argument = "/".join(g for g in match.groups() if g) or "-"
                out.append((what, argument, counters[name][counter], goal))
    return out


def main(paths):
    counters = {}
    found = rows(times(paths, counters))
    measured = measures(counters)
    if not found and not measured:
        print("comparisons: none had both sides run")
        return 0
    w_what = max(len(r[0]) for r in found)
    w_arg = max(len("case"), max(len(r[1]) for r in found))
    print("comparisons (TORVA's time over the other's; below 1 means TORVA is faster)")
    print(f"{'compared':<{w_what}}  {'case':<{w_arg}} {'TORVA':>10} {'other':>10} {'ratio':>6}  goal")
    for what, argument, ours, theirs, ratio, goal in found:
        print(f"{what:<{w_what}}  {argument:<{w_arg}} {readable(ours):>10} {readable(theirs):>10}"
              f" {ratio:>6.2f}  {goal}")
    if measured:
        w_what = max(len(m[0]) for m in measured)
        w_arg = max(len("case"), max(len(m[1]) for m in measured))
        print("\nmeasures (a figure a benchmark reports)")
        print(f"{'measured':<{w_what}}  {'case':<{w_arg}} {'value':>8}  goal")
        for what, argument, value, goal in measured:
            print(f"{what:<{w_what}}  {argument:<{w_arg}} {value:>8.2f}  {goal}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
