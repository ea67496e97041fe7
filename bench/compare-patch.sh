#!/bin/bash
# Part of bench/compare.sh: `load` of a patch whose kvo.imageframe embeds a picture of noise of about 4.8 MB (the
# patch as a save writes it, made by bench/patch_load_bench), as a whole `kvo run` of the one step, beside Python
# reading the same file with json.load (python3 -c 'import json, sys; json.load(open(sys.argv[1]))'):
#   patch-load-embedded-picture-cpu    CPU seconds, the median of $KVO_BENCH_RUNS runs of each;
#   patch-load-embedded-picture-peak   the peak resident memory of each, in MB.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/compare-lib.sh"
bin="${KVO_BENCH_BIN:?run through bench/compare.sh}"
runner="${KVO_RUNNER:-$bin/../kvo}"
runs="${KVO_BENCH_RUNS:-5}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/out"
KVO_PATCH_BENCH_FILE="$tmp/picture.json" "$bin/patch_load_bench" --benchmark_filter='^BM_PatchLoadEmbeddedPicture/48$' \
  >&2
printf 'load %s\n' "$tmp/picture.json" >"$tmp/load.kvs"

# "CPU PEAK" of a command: the median CPU seconds of $runs runs and the largest peak resident MB among them.
cpu_and_peak() {
  python3 -c 'import os, statistics, sys
cpu, peak = [], 0
for _ in range(int(sys.argv[1])):
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.execvp(sys.argv[2], sys.argv[2:])
    _, status, usage = os.wait4(pid, 0)
    if status:
        sys.exit("%s failed" % sys.argv[2])
    cpu.append(usage.ru_utime + usage.ru_stime)
    peak = max(peak, usage.ru_maxrss / 1024)
print(statistics.median(cpu), peak)' "$runs" "$@"
}

read -r here_cpu here_peak < <(cpu_and_peak "$runner" run "$tmp/load.kvs" --out "$tmp/out")
read -r py_cpu py_peak < <(cpu_and_peak python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$tmp/picture.json")
report patch-load-embedded-picture-cpu "$here_cpu" "$py_cpu" s
report patch-load-embedded-picture-peak "$here_peak" "$py_peak" MB
