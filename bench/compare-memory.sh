#!/bin/bash
# Part of bench/compare.sh: peak memory of whole `kvo run` processes where it must not follow the size of the
# work, each beside what bounds it (ratio = here / anchor):
#  - a 10-minute `pfft-run` of noise (FFT 1024, overlap 4, nothing inside) beside a 10-second one: the run is
#    made, processed and written a hop at a time, so the ratio stays near 1;
#  - the same for a signal chain's `run` (kvo.curvewarp~ on a generated tone) and its `write`: what a run
#    records waits in a temporary file, not in memory;
#  - kvo.trackdoc reading a 27 MB MIDI file (made by bench/midi_file.py) and answering it as hexBinary through
#    the runner's transcript, beside the file's size: the answer's text is held once, so the ratio is about 3
#    (the track data, its text twice as long, and the process itself).
# Peaks are the maximum resident set of the process, in MB; the runner is $KVO_RUNNER or the one beside the
# benchmark programs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/compare-lib.sh"
bin="${KVO_BENCH_BIN:?run through bench/compare.sh}"
runner="${KVO_RUNNER:-$bin/../kvo}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/out"

for seconds in 10 600; do
  printf 'signal N noise\npfft P 1024 4\npfft-run P N %d out.wav\n' $((seconds * 44100)) >"$tmp/run$seconds.kvs"
  printf 'signal T sine 220 0.8\nnew W kvo.curvewarp~ 0.3 0.9\ndsp W\nfeed T W:0\nrun %d\nwrite W:0 w.wav\n' \
    $((seconds * 44100)) >"$tmp/chain$seconds.kvs"
done
python3 "$here/midi_file.py" "$tmp/big.mid" 27
printf 'script T kvo.trackdoc\ncall T read %s\n' "$tmp/big.mid" >"$tmp/trackdoc.kvs"
file_mb="$(awk -v b="$(stat -c %s "$tmp/big.mid")" 'BEGIN { print b / 1048576 }')"
report pfft-run-peak-10min-vs-10s "$(peak_mb "$runner" run "$tmp/run600.kvs" --out "$tmp/out")" \
  "$(peak_mb "$runner" run "$tmp/run10.kvs" --out "$tmp/out")" MB
report chain-run-write-peak-10min-vs-10s "$(peak_mb "$runner" run "$tmp/chain600.kvs" --out "$tmp/out")" \
  "$(peak_mb "$runner" run "$tmp/chain10.kvs" --out "$tmp/out")" MB
report trackdoc-read-27MB-peak-vs-file "$(peak_mb "$runner" run "$tmp/trackdoc.kvs" --out "$tmp/out")" "$file_mb" MB
