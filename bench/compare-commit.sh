#!/bin/bash
# Part of bench/compare.sh, or run alone: the host's message path beside the host library of an earlier commit
# (KVO_BASE_COMMIT, by default d846fa3, the last before deliveries and frees were made safe on two threads). The
# same host_bench program runs against both libraries in turn (the earlier one put first on LD_LIBRARY_PATH; the
# script checks that it exports every host function the program calls), so both run the same benchmark code:
#  - a typed message, an outlet with one cord, an outlet with two cords, and the delivery loop of compare-host.sh,
#    in CPU time per iteration (medians of KVO_BENCH_RUNS paired runs);
#  - the same in instructions per iteration under callgrind, which other load on the machine does not disturb
#    (when valgrind is installed).
# The earlier library is built from the history into build/commit-ID (kept for the next run), or taken from
# KVO_BASE_LIB (a libkvohost.so).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/compare-lib.sh"
root="${KVO_ROOT:-$(cd "$here/.." && pwd)}"
runs="${KVO_BENCH_RUNS:-5}"
commit="${KVO_BASE_COMMIT:-d846fa3}"
if [[ -z "${KVO_BENCH_BIN:-}" ]]; then
  [[ -f "$root/build/release/CMakeCache.txt" ]] || (cd "$root" && cmake --preset release >&2)
  (cd "$root" && cmake --build --preset release -j"${KVO_BENCH_JOBS:-4}" --target host_bench >&2)
  KVO_BENCH_BIN="$root/build/release/bench"
fi
bin="$KVO_BENCH_BIN/host_bench"

base_lib="${KVO_BASE_LIB:-}"
if [[ -z "$base_lib" ]]; then
  id="$(git -C "$root" rev-parse --short "$commit^{commit}")"
  dir="$root/build/commit-$id"
  base_lib="$dir/build/host/libkvohost.so"
  if [[ ! -f "$base_lib" ]]; then
    echo "building the host library of $id in $dir" >&2
    rm -rf "$dir"
    mkdir -p "$dir/src"
    git -C "$root" archive "$id" | tar -x -C "$dir/src"
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release >&2
    cmake --build "$dir/build" -j"${KVO_BENCH_JOBS:-4}" --target kvohost >&2
  fi
fi
base_dir="$(cd "$(dirname "$base_lib")" && pwd)"
[[ "$(basename "$base_lib")" == libkvohost.so ]] || { echo "KVO_BASE_LIB must name a libkvohost.so" >&2; exit 2; }

# The program must find in the earlier library every host function it calls: those the current library exports.
exported() { nm -D --defined-only "$1" | awk '{ print $NF }' | sort -u; }
current_lib="$(ldd "$bin" | awk '$1 == "libkvohost.so" { print $3 }')"
missing="$(comm -12 <(nm -D --undefined-only "$bin" | awk '{ print $NF }' | sort -u) <(exported "$current_lib") |
  comm -23 - <(exported "$base_lib"))"
if [[ -n "$missing" ]]; then
  echo "the library of $commit lacks functions host_bench calls:" $missing >&2
  exit 2
fi
LD_LIBRARY_PATH="$base_dir" ldd "$bin" | grep -q "=> $base_dir/libkvohost.so" ||
  { echo "host_bench does not load $base_lib through LD_LIBRARY_PATH" >&2; exit 2; }
base() { LD_LIBRARY_PATH="$base_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$@"; }

# Each benchmark with the host function its loop calls once an iteration, and the name of its lines.
benches=(BM_TypedMessage:typedmess:typed-message BM_OutletToInlet:outlet_int:outlet-one-cord
  BM_FanOut:outlet_int:outlet-two-cords BM_DeliveryLoop:outlet_bang:delivery-loop)
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for ((r = 0; r < runs; r++)); do
  for b in "${benches[@]}"; do
    IFS=: read -r name entry label <<<"$b"
    bench_ns "$bin" "$name" >>"$tmp/$label.here"
    base bench_ns "$bin" "$name" >>"$tmp/$label.base"
  done
done
for b in "${benches[@]}"; do
  IFS=: read -r name entry label <<<"$b"
  report "$label-vs-$commit" "$(median <"$tmp/$label.here")" "$(median <"$tmp/$label.base")" ns
done

# Instructions per call of the entry function, inclusive, from callgrind's record of every call to it (bound at
# start, so that no call pays for the lazy binding of a symbol).
instructions() { # NAME ENTRY
  LD_BIND_NOW=1 valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" --collect-atstart=no \
    --toggle-collect="$2" "$bin" --benchmark_filter="^$1\$" --benchmark_min_time=0.02 >/dev/null 2>&1
  awk -v entry="$2" '
    /^c?fn=\(/ { id = $1; sub(/^c?fn=/, "", id); n = $0; sub(/^[^ ]* ?/, "", n); if (n == entry) want = id }
    /^cfn=/ { id = $1; sub(/^cfn=/, "", id); into = (id == want) }
    /^calls=/ { if (into) { split($1, c, "="); calls += c[2]; take = 1 }; next }
    take { cost += $2; take = 0; into = 0 }
    END { if (!calls) exit 1; printf "%.1f\n", cost / calls }' "$tmp/cg.out"
}
if command -v valgrind >/dev/null; then
  for b in "${benches[@]}"; do
    IFS=: read -r name entry label <<<"$b"
    report "$label-vs-$commit-instructions" "$(instructions "$name" "$entry")" "$(base instructions "$name" "$entry")" ""
  done
else
  echo "valgrind is not installed: no instruction counts" >&2
fi
