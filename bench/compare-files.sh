#!/bin/bash
# Our XML and MIDI file work beside other programs doing the same steps in the same run, on the same files:
#   xml-set-by-attribute   10,000 resources set one by one by their number attribute into a new document
#                          (each set walks the siblings before it), beside Python's ElementTree;
#   xml-get-by-attribute   each of the 10,000 read back by its number attribute, beside ElementTree;
#   xml-read               reading back a file of 10,000 resources, beside xmllint parsing and freeing it
#                          (its own timing of 100 repeats, so neither side counts a process start);
#   midi-read              the MIDI file reader sending every event of a 16-track file of 320,000 events,
#                          beside midicsv converting the same file (a process, started once).
# Prints "name here anchor ratio": milliseconds, and here / anchor (below 1: ours is faster).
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

# Milliseconds of one benchmark's real time per iteration.
bench_ms() {
    local binary="$1" filter="$2"
    "$binary" --benchmark_filter="^${filter}\$" --benchmark_format=json 2>/dev/null |
        python3 -c '
import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
print(b["real_time"] * scale)'
}

line() { python3 -c 'import sys; h, a = float(sys.argv[2]), float(sys.argv[3]); print("%-22s %10.2f %10.2f %6.2f" % (sys.argv[1], h, a, h / a))' "$@"; }

# ---------- XML ----------
n=10000
python3 - "$n" "$work/et.txt" "$work/resources.xml" <<'EOF'
import sys, time
import xml.etree.ElementTree as ET

n, out, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]

def by_number(container, number):
    found = None
    for e in container.iter("TEXT"):
        if e.get("number") == number:
            found = e
    return found

t0 = time.perf_counter()
root = ET.Element("resourcefile")
container = ET.SubElement(root, "resource")
for i in range(n):
    e = by_number(root.find("resource"), str(i))
    if e is None:
        e = ET.SubElement(container, "TEXT", number=str(i))
    e.text = "resource text"
t1 = time.perf_counter()
for i in range(n):
    e = by_number(root.find("resource"), str(i))
    text = e.text.strip()
t2 = time.perf_counter()
ET.indent(root)
ET.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)
with open(out, "w") as f:
    f.write("%f %f\n" % ((t1 - t0) * 1e3, (t2 - t1) * 1e3))
EOF
read -r et_set et_get <"$work/et.txt"
line xml-set-by-attribute "$(bench_ms "$xml_bench" "BM_markupdoc_file_set_all/$n/iterations:1")" "$et_set"
line xml-get-by-attribute "$(bench_ms "$xml_bench" "BM_markupdoc_file_get_all/$n/iterations:1")" "$et_get"
here="$(KVO_XML_BENCH_FILE="$work/resources.xml" bench_ms "$xml_bench" "BM_markupdoc_read/$n")"
anchor="$(xmllint --noout --timing --repeat "$work/resources.xml" 2>&1 |
    sed -n 's/^\([0-9]*\) iterations took \([0-9]*\) ms.*/\2 \1/p' | awk '{ print $1 / $2 }')"
line xml-read "$here" "$anchor"

# ---------- MIDI ----------
export KVO_MIDI_BENCH_FILE="$work/large.mid"
here="$(bench_ms "$midi_bench" "BM_trackreader_parse")"
start="$(date +%s%N)"
midicsv "$KVO_MIDI_BENCH_FILE" >/dev/null
anchor="$(( ($(date +%s%N) - start) / 1000 ))"
line midi-read "$here" "$(python3 -c "print($anchor / 1000)")"
