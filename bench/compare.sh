#!/bin/bash
# Side-by-side comparison of the project's benchmark programs with anchors that do the same work (Pure Data's
# batch patches, midicsv, xmllint, sox; all Debian packages, installed through tools/deps.sh) and with an earlier
# commit's host library. Builds the release
# benchmark programs, then runs every part bench/compare-*.sh in this one run and prints their lines as a table:
#   name  here  anchor  ratio        (ratio = here / anchor: below 1 we are faster)
# Parts print such lines on standard output (times with their unit) and anything else on standard error. They
# find the benchmark programs in $KVO_BENCH_BIN, the repository in $KVO_ROOT, and take $KVO_BENCH_RUNS paired
# runs of each side, reporting medians; bench/compare-lib.sh has helpers for that.
# Timings are CPU seconds of whole processes or the benchmark's own CPU time, so other load on the machine
# disturbs them less than wall time; still, compare ratios from one run only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/deps.sh" bench >&2
if [[ -z "${KVO_BENCH_BIN:-}" ]]; then
  cd "$root"
  [[ -f build/release/CMakeCache.txt ]] || cmake --preset release >&2
  # The signal benchmarks load the objects' bundles: build everything the benchmarks may open.
  cmake --build --preset release -j"${KVO_BENCH_JOBS:-4}" >&2
  export KVO_BENCH_BIN="$root/build/release/bench"
fi
export KVO_ROOT="$root" KVO_BENCH_RUNS="${KVO_BENCH_RUNS:-5}"
parts=("$root"/bench/compare-*.sh)
printf '%-44s %12s %12s %8s\n' name here anchor ratio
status=0
for part in "${parts[@]}"; do
  [[ "$(basename "$part")" == compare-lib.sh ]] && continue
  if ! bash "$part" | while read -r name here anchor ratio; do
    printf '%-44s %12s %12s %8s\n' "$name" "$here" "$anchor" "$ratio"
  done; then
    echo "part $(basename "$part") failed" >&2
    status=1
  fi
done
exit $status
