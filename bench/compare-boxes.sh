#!/bin/bash
# Part of bench/compare.sh: a patch of 100,000 kvo.list boxes as a save writes them (made by
# bench/patch_boxes_bench), loaded and then freed, beside Python reading the same file with json.load:
#   patch-boxes-load-free-cpu     a whole `kvo run` of `load` of the patch then `load` of an empty one (which
#                                 frees its boxes), beside python3 -c 'import json, sys; json.load(open(...))';
#                                 CPU seconds, the median of $KVO_BENCH_RUNS runs of each;
#   patch-boxes-load-free-peak    the peak resident memory of each, in MB;
#   patch-boxes-bench-load-free   the benchmark's load plus its free of the patcher, beside the CPU time of
#                                 json.load alone inside Python (the median of $KVO_BENCH_RUNS reads).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/compare-lib.sh"
bin="${KVO_BENCH_BIN:?run through bench/compare.sh}"
runner="${KVO_RUNNER:-$bin/../kvo}"
runs="${KVO_BENCH_RUNS:-5}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/out"
patch="$tmp/boxes.json"
load_ns="$(KVO_PATCH_BOXES_FILE="$patch" bench_ns "$bin/patch_boxes_bench" BM_PatchLoadManyBoxes/100000)"
free_ns="$(KVO_PATCH_BOXES_FILE="$patch" bench_ns "$bin/patch_boxes_bench" BM_PatchFreeManyBoxes/100000)"
printf '{"boxes": [], "connections": []}\n' >"$tmp/empty.json"
printf 'load %s\nload %s\n' "$patch" "$tmp/empty.json" >"$tmp/load.kvs"


read -r here_cpu here_peak _ < <(cpu_peak_faults "$runs" "$runner" run "$tmp/load.kvs" --out "$tmp/out")
read -r py_cpu py_peak _ < <(cpu_peak_faults "$runs" python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$patch")
py_read="$(python3 -c 'import json, statistics, sys, time
times = []
for _ in range(int(sys.argv[2])):
    start = time.process_time()
    json.load(open(sys.argv[1]))
    times.append(time.process_time() - start)
print(statistics.median(times))' "$patch" "$runs")"
report patch-boxes-load-free-cpu "$here_cpu" "$py_cpu" s
report patch-boxes-load-free-peak "$here_peak" "$py_peak" MB
report patch-boxes-bench-load-free "$(awk -v l="$load_ns" -v f="$free_ns" 'BEGIN { print (l + f) / 1e9 }')" "$py_read" s
