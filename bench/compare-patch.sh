#!/bin/bash
# Part of bench/compare.sh: `load` of a patch whose kvo.imageframe embeds a picture of noise of about 4.8 MB and of
# about 39 MB (the patch as a save writes it, made by bench/patch_load_bench), as a whole `kvo run` of the one step,
# beside Python reading the same file with json.load (python3 -c 'import json, sys; json.load(open(sys.argv[1]))'):
#   patch-load-embedded-picture[-39mb]-cpu      CPU seconds, the median of $KVO_BENCH_RUNS runs of each;
#   patch-load-embedded-picture[-39mb]-peak     the peak resident memory of each, in MB;
#   patch-load-embedded-picture[-39mb]-faults   the minor page faults of each (pages of fresh memory touched), the
#                                               median, in thousands.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/compare-lib.sh"
bin="${KVO_BENCH_BIN:?run through bench/compare.sh}"
runner="${KVO_RUNNER:-$bin/../kvo}"
runs="${KVO_BENCH_RUNS:-5}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/out"


# The patch of a picture of $1 hundred KB, loaded here and read by json.load; $2 names the rows.
compare_picture() {
  KVO_PATCH_BENCH_FILE="$tmp/picture.json" "$bin/patch_load_bench" \
    --benchmark_filter="^BM_PatchLoadEmbeddedPicture/$1\$" >&2
  printf 'load %s\n' "$tmp/picture.json" >"$tmp/load.kvs"
  read -r here_cpu here_peak here_faults < <(cpu_peak_faults "$runs" "$runner" run "$tmp/load.kvs" --out "$tmp/out")
  read -r py_cpu py_peak py_faults < <(cpu_peak_faults "$runs" python3 -c 'import json, sys; json.load(open(sys.argv[1]))' \
    "$tmp/picture.json")
  rm -f "$tmp/picture.json"
  report "$2-cpu" "$here_cpu" "$py_cpu" s
  report "$2-peak" "$here_peak" "$py_peak" MB
  report "$2-faults" "$here_faults" "$py_faults" k
}

compare_picture 48 patch-load-embedded-picture
compare_picture 390 patch-load-embedded-picture-39mb
