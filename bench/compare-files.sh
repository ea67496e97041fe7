#!/bin/bash
# Our XML and MIDI file work beside other programs doing the same steps in the same run, on the same files:
#   xml-set-by-attribute   10,000 resources set one by one by their number attribute into a new document
#                          (each set walks the siblings before it), beside Python's ElementTree;
#   xml-get-by-attribute   each of the 10,000 read back by its number attribute, beside ElementTree;
#   xml-read               reading back a file of 10,000 resources, beside xmllint parsing and freeing it
#                          (100 times over in one process, so its start hardly counts);
#   midi-read              the MIDI file reader sending every event of a 16-track file of 320,000 events,
#                          beside midicsv converting the same file (a process, started once).
# Prints "name here anchor ratio": milliseconds of processor time (user and system: on a shared machine wall
# time mostly measures the neighbours), and here / anchor (below 1: ours is faster).
# Usage: bench/compare-files.sh [BUILD_DIR]   (default build/release; benchmarks must be built)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
xml_bench="$build/bench/xml_bench"
midi_bench="$build/bench/midi_bench"
for b in "$xml_bench" "$midi_bench"; do
    [ -x "$b" ] || { echo "missing $b: build the benchmarks first" >&2; exit 1; }
done
work="$(mktemp -d /tmp/kvo-compare-files-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Each side is measured three times and its least time taken: on a shared machine the least is the one the
# neighbours disturbed least.
REPEATS=3

# Milliseconds of one benchmark's processor time per iteration.
bench_ms() {
    local binary="$1" filter="$2"
    "$binary" --benchmark_filter="^${filter}\$" --benchmark_repetitions=$REPEATS --benchmark_format=json 2>/dev/null |
        python3 -c '
import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
print(min(b["cpu_time"] * scale[b["time_unit"]] for b in runs))'
}

# Milliseconds of processor time a command and its children take.
cpu_ms() {
    python3 -c '
import os, sys
least = None
for _ in range(int(sys.argv[1])):
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.dup2(fd, 2)
        os.execvp(sys.argv[2], sys.argv[2:])
    _, status, usage = os.wait4(pid, 0)
    ms = (usage.ru_utime + usage.ru_stime) * 1e3
    least = ms if least is None else min(least, ms)
print(least)' "$REPEATS" "$@"
}

line() { python3 -c 'import sys; h, a = float(sys.argv[2]), float(sys.argv[3]); print("%-22s %10.2f %10.2f %6.2f" % (sys.argv[1], h, a, h / a))' "$@"; }

# ---------- XML ----------
n=10000
python3 - "$n" "$REPEATS" "$work/et.txt" "$work/resources.xml" <<'EOF'
import sys, time
import xml.etree.ElementTree as ET

n, repeats, out, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]

def by_number(container, number):
    found = None
    for e in container.iter("TEXT"):
        if e.get("number") == number:
            found = e
    return found

least_set = least_get = None
for _ in range(repeats):
    t0 = time.process_time()
    root = ET.Element("resourcefile")
    container = ET.SubElement(root, "resource")
    for i in range(n):
        e = by_number(root.find("resource"), str(i))
        if e is None:
            e = ET.SubElement(container, "TEXT", number=str(i))
        e.text = "resource text"
    t1 = time.process_time()
    for i in range(n):
        e = by_number(root.find("resource"), str(i))
        text = e.text.strip()
    t2 = time.process_time()
    least_set = t1 - t0 if least_set is None else min(least_set, t1 - t0)
    least_get = t2 - t1 if least_get is None else min(least_get, t2 - t1)
ET.indent(root)
ET.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)
with open(out, "w") as f:
    f.write("%f %f\n" % (least_set * 1e3, least_get * 1e3))
EOF
read -r et_set et_get <"$work/et.txt"
line xml-set-by-attribute "$(bench_ms "$xml_bench" "BM_markupdoc_file_set_all/$n/iterations:1")" "$et_set"
line xml-get-by-attribute "$(bench_ms "$xml_bench" "BM_markupdoc_file_get_all/$n/iterations:1")" "$et_get"
here="$(KVO_XML_BENCH_FILE="$work/resources.xml" bench_ms "$xml_bench" "BM_markupdoc_read/$n")"
anchor="$(python3 -c "print($(cpu_ms xmllint --noout --repeat "$work/resources.xml") / 100)")"
line xml-read "$here" "$anchor"

# ---------- MIDI ----------
export KVO_MIDI_BENCH_FILE="$work/large.mid"
here="$(bench_ms "$midi_bench" "BM_trackreader_parse")"
line midi-read "$here" "$(cpu_ms midicsv "$KVO_MIDI_BENCH_FILE" /dev/null)"
