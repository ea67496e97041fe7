#!/bin/bash
# Part of bench/compare.sh: reading a long FLAC of silence whole, beside sox decoding the same file (ratio = here /
# sox, CPU seconds, medians of KVO_BENCH_RUNS paired runs). Silence decodes cheaply, so what the read does beside
# decoding (growing, filling and copying its samples) shows:
#  - the read alone (BM_LongSilentFlacRead of soundfile_bench) beside `sox F -t raw /dev/null` to 64-bit floats;
#  - the runner's `signal S file F` as a whole process, start-up included, beside the same sox process;
#  - the runner's peak resident MB beside the 8 bytes a sample of what it keeps (near 1: held once).
# The file has $KVO_SOUND_BENCH_FRAMES frames (default 2^24, 6.3 minutes at 44.1 kHz; 268,369,920, just under the
# runner's limit, takes 2 GB and a few seconds a read), made by sox, whose header gives the length.
# And a chained Ogg Vorbis of $KVO_SOUND_BENCH_LINKS (default 500) stereo links of 4,800 frames, made by sox one
# link at a time and joined end to end, read whole (BM_OggChainRead) beside sox decoding the same file.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/compare-lib.sh"
bin="${KVO_BENCH_BIN:?run through bench/compare.sh}"
runs="${KVO_BENCH_RUNS:-5}"
runner="${KVO_RUNNER:-$bin/../kvo}"
frames="${KVO_SOUND_BENCH_FRAMES:-16777216}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
flac="$tmp/silence.flac"
sox -r 44100 -c 1 -n -b 16 "$flac" trim 0 "${frames}s"
[[ "$(soxi -s "$flac")" == "$frames" ]] || { echo "sox made $(soxi -s "$flac") frames, not $frames" >&2; exit 1; }
printf 'signal S file %s\n' "$flac" >"$tmp/read.kvs"
mkdir "$tmp/out"
export KVO_SOUND_BENCH_FILE="$flac"
links="${KVO_SOUND_BENCH_LINKS:-500}"
chain="$tmp/chain.ogg"
for ((k = 0; k < links; k++)); do
  sox -r 48000 -c 2 -n "$tmp/link.ogg" synth 4800s sine "$((200 + k))" 2>/dev/null
  cat "$tmp/link.ogg" >>"$chain"
done
export KVO_SOUND_BENCH_CHAIN="$chain"
sox_chain() { cpu_seconds sox "$chain" -t raw -e floating-point -b 64 /dev/null; }
sox_decode() { cpu_seconds sox "$flac" -t raw -e floating-point -b 64 /dev/null; }
for ((r = 0; r < runs; r++)); do
  bench_ns "$bin/soundfile_bench" BM_LongSilentFlacRead >>"$tmp/read.here"
  cpu_seconds "$runner" run "$tmp/read.kvs" --out "$tmp/out" >>"$tmp/read.kvo"
  sox_decode >>"$tmp/read.sox"
  bench_ns "$bin/soundfile_bench" BM_OggChainRead >>"$tmp/chain.here"
  sox_chain >>"$tmp/chain.sox"
done
m() { median <"$tmp/$1"; }
report sound-read-long-flac "$(awk -v h="$(m read.here)" 'BEGIN { print h / 1e9 }')" "$(m read.sox)" s
report sound-read-long-flac-whole-process "$(m read.kvo)" "$(m read.sox)" s
report sound-read-long-flac-peak-vs-samples "$(peak_mb "$runner" run "$tmp/read.kvs" --out "$tmp/out")" \
  "$(awk -v f="$frames" 'BEGIN { print f * 8 / 1048576 }')" MB
report sound-read-ogg-chain "$(awk -v h="$(m chain.here)" 'BEGIN { print h / 1e9 }')" "$(m chain.sox)" s
