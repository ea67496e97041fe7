#!/bin/bash
# Part of bench/compare.sh: the host's message path and the spectral processor beside Pure Data.
#  - delivery: the loop of bench/pd/loop.pd (a driver bangs an f whose value goes to a + 1 whose result goes
#    back into the f's right inlet, three deliveries an iteration) against BM_DeliveryLoop, per delivery; Pure
#    Data's time is that of N iterations less that of none, so its start-up does not count.
#  - typed dispatch beside a plain call of the same method, both ours (the goal is a small multiple).
#  - a minute of noise through an FFT of 1024 with overlap 4, nothing inside, and with amplitude and phase read
#    and written back (kvo.binflip~ inside ours, the polar round trip in expr~ inside Pure Data's), each less
#    the start-up of a patch that runs for no time. Pure Data has no vector polar conversion of its own, so the
#    amplitude-and-phase case is also shown beside its plain FFT round trip.
#  - the same minute with nothing inside as whole processes, start-up included: `kvo run` of a `pfft-run` that
#    also writes the result as a sound file, beside Pure Data's batch patch.
#  - the host's memory for its live objects: the resident memory after making and freeing 10 million objects
#    with 100 alive at any time, beside the same process after the first 100,000 (one run: it takes seconds).
#  - freeing an object with two cords among 100,000 others alive, beside the same among 1,000, per free: a free
#    costs what the freed object's cords and attachments cost, so the two stay alike.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/compare-lib.sh"
bin="${KVO_BENCH_BIN:?run through bench/compare.sh}"
runs="${KVO_BENCH_RUNS:-5}"
pd_batch() { # PATCH MESSAGE
  cpu_seconds pd -nogui -noaudio -batch -send "$2" -open "$here/pd/$1"
}
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
runner="${KVO_RUNNER:-$bin/../kvo}"
printf 'signal N noise\npfft P 1024 4\npfft-run P N 2646000 out.wav\n' >"$tmp/identity.kvs"
mkdir "$tmp/out"
N=10000000
for ((r = 0; r < runs; r++)); do
  bench_ns "$bin/host_bench" BM_DeliveryLoop >>"$tmp/loop.here"
  pd_batch loop.pd "bench-n $N" >>"$tmp/loop.pd"
  pd_batch loop.pd "bench-n 0" >>"$tmp/loop.pd0"
  bench_ns "$bin/host_bench" BM_TypedMessage >>"$tmp/typed"
  bench_ns "$bin/host_bench" BM_DirectCall >>"$tmp/direct"
  bench_ns "$bin/spectral_processor_bench" BM_SpectralIdentity >>"$tmp/id.here"
  pd_batch spectral-identity.pd "bench-ms 60000" >>"$tmp/id.pd"
  pd_batch spectral-identity.pd "bench-ms 0" >>"$tmp/id.pd0"
  cpu_seconds "$runner" run "$tmp/identity.kvs" --out "$tmp/out" >>"$tmp/id.kvo"
  bench_ns "$bin/spectral_processor_bench" BM_SpectralBinflip >>"$tmp/polar.here"
  pd_batch spectral-polar.pd "bench-ms 60000" >>"$tmp/polar.pd"
  pd_batch spectral-polar.pd "bench-ms 0" >>"$tmp/polar.pd0"
  bench_ns "$bin/host_bench" BM_FreeAmongLive/100000 >>"$tmp/free.100k"
  bench_ns "$bin/host_bench" BM_FreeAmongLive/1000 >>"$tmp/free.1k"
done
# The named counters of one run of a benchmark, in that order on one line.
bench_counters() { # PROGRAM NAME COUNTER...
  "$1" --benchmark_filter="^$2" --benchmark_format=csv 2>/dev/null | awk -F, -v want="${*:3}" '
    NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }; next }
    $1 ~ /^"/ { n = split(want, w, " "); for (k = 1; k <= n; k++) printf "%s%s", $(col[w[k]]), (k < n ? " " : "\n"); exit }'
}
read -r churn_early churn_end < <(bench_counters "$bin/host_bench" BM_ObjectChurnMemory rss_after_100k_MB rss_after_10M_MB)
m() { median <"$tmp/$1"; }
report delivery-loop-per-delivery "$(awk -v h="$(m loop.here)" 'BEGIN { print h / 3 }')" \
  "$(awk -v a="$(m loop.pd)" -v z="$(m loop.pd0)" -v n=$N 'BEGIN { print (a - z) * 1e9 / (3 * n) }')" ns
report typed-dispatch-vs-plain-call "$(m typed)" "$(m direct)" ns
report spectral-1024x4-identity-60s "$(awk -v h="$(m id.here)" 'BEGIN { print h / 1e9 }')" \
  "$(awk -v a="$(m id.pd)" -v z="$(m id.pd0)" 'BEGIN { print a - z }')" s
report spectral-1024x4-identity-60s-whole-process "$(m id.kvo)" "$(m id.pd)" s
report spectral-1024x4-amp-phase-60s "$(awk -v h="$(m polar.here)" 'BEGIN { print h / 1e9 }')" \
  "$(awk -v a="$(m polar.pd)" -v z="$(m polar.pd0)" 'BEGIN { print a - z }')" s
report spectral-1024x4-amp-phase-vs-pd-identity "$(awk -v h="$(m polar.here)" 'BEGIN { print h / 1e9 }')" \
  "$(awk -v a="$(m id.pd)" -v z="$(m id.pd0)" 'BEGIN { print a - z }')" s
report object-churn-memory-10M-vs-100k "$churn_end" "$churn_early" MB
# BM_FreeAmongLive frees a batch of 256 objects an iteration.
report object-free-among-100k-vs-1k-live "$(awk -v h="$(m free.100k)" 'BEGIN { print h / 256 }')" \
  "$(awk -v h="$(m free.1k)" 'BEGIN { print h / 256 }')" ns
