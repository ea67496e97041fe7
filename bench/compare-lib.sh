#!/bin/bash
# Helpers for the parts of bench/compare.sh (source it). Times are CPU seconds (user and system) so that other
# load on a shared machine disturbs them less than wall time.

# CPU seconds of one run of a command (its output is dropped).
cpu_seconds() {
  local TIMEFORMAT='%3U %3S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.6f\n", $1 + $2 }' <<<"$t"
}

# Peak resident megabytes of one run of a command (its output is dropped).
peak_mb() {
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024)' "$@"
}

# The median of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# CPU nanoseconds per iteration of one benchmark of a Google Benchmark program: bench_ns PROGRAM NAME.
bench_ns() {
  "$1" --benchmark_filter="^$2\$" --benchmark_format=csv 2>/dev/null |
    awk -F, -v name="\"$2\"" '$1 == name {
      f = $5 == "ns" ? 1 : $5 == "us" ? 1e3 : $5 == "ms" ? 1e6 : 1e9; printf "%.6f\n", $4 * f; found = 1 }
      END { if (!found) exit 1 }'
}

# One line of the table: report NAME HERE ANCHOR UNIT (both in the same unit).
report() {
  awk -v n="$1" -v h="$2" -v a="$3" -v u="$4" 'BEGIN { printf "%s %.4g%s %.4g%s %.2f\n", n, h, u, a, u, (a > 0 ? h / a : 0) }'
}

# "CPU PEAK FAULTS" of RUNS runs of a command (cpu_peak_faults RUNS COMMAND...), its output dropped: the median
# CPU seconds, the largest peak resident MB among them and the median thousands of minor page faults.
cpu_peak_faults() {
  local runs="$1"
  shift
  python3 -c 'import os, statistics, sys
cpu, peak, faults = [], 0, []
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
    faults.append(usage.ru_minflt / 1000)
print(statistics.median(cpu), peak, statistics.median(faults))' "$runs" "$@"
}
