#!/usr/bin/env bash
# Measures this tree's code against an earlier build of it, side by side, with the same benchmark code on
# both sides: the reads of an unchanged registry hive and ini file, a one-page PDF document, many small
# pictures and many forms in one document, the hold of 400 tasks, three processes writing one log past its
# limit again and again, and the 100,000-task cold start; then the
# file system calls a read or a picture makes, counted by strace. Both sides are built in Release; every run
# is pinned to the same cores, and the sides take turns (earlier, now; now, earlier; ...) so that a change of
# load falls on both alike. A figure is the median over the rounds of the ratio now / earlier within a round.
#
#   bench/side_by_side.sh EARLIER_TREE NOW_TREE
#
# EARLIER_TREE gets NOW_TREE's bench/ copied over its own (left uncommitted there), so that both sides build
# the same benchmarks against their own libraries. Settings, from the environment:
#   CORES=6,7         the cores every build and run is pinned to
#   ROUNDS=7          rounds of each figure (at least 7 for a figure worth reporting)
#   COLD_ROUNDS=7     rounds inside one cold-start run (each side runs it twice, in turns)
#   PARTS_RUNS=5      runs of each many-parts row a round, a side's figure their median
#   LOG_RUNS=5        runs of the three log writers a round, a side's figure their median
#   BUILD=build-bench the build folder in each tree
#   SKIP_BUILD=1      use the builds as they are
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 EARLIER_TREE NOW_TREE" >&2; exit 2; }
earlier=$(cd "$1" && pwd)
now=$(cd "$2" && pwd)
cores=${CORES:-6,7}
rounds=${ROUNDS:-7}
cold_rounds=${COLD_ROUNDS:-7}
parts_runs=${PARTS_RUNS:-5}
log_runs=${LOG_RUNS:-5}
build=${BUILD:-build-bench}
pin=(taskset -c "$cores")
targets=(bench_cachedreads bench_onepage bench_manyparts bench_task_hold bench_cold_start bench_filelog)
out=$(mktemp -d /tmp/side-by-side.XXXXXX)
echo "side by side: earlier $earlier ($(git -C "$earlier" rev-parse --short HEAD)), now $now" \
     "($(git -C "$now" rev-parse --short HEAD)), cores $cores, $rounds rounds; raw output in $out"

if [ "$earlier" != "$now" ]; then
  cp -a "$now/bench/." "$earlier/bench/"
fi
if [ "${SKIP_BUILD:-0}" != 1 ]; then
  for tree in "$earlier" "$now"; do
    "${pin[@]}" cmake -S "$tree" -B "$tree/$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF \
      -DSUITE_BENCH=ON >/dev/null
    "${pin[@]}" cmake --build "$tree/$build" --parallel 2 --target "${targets[@]}"
  done
fi

source "$now/scripts/services.sh"
services_start >/dev/null
trap services_stop EXIT
trap "exit 130" INT
trap "exit 143" TERM HUP

load_start=$(uptime)
# figures/NAME: one line a round, "earlier now".
mkdir -p "$out/figures"
record() { echo "$2 $3" >>"$out/figures/$1"; }

# A benchmark's processor time a read in ns from Google Benchmark's console line of the benchmark named.
cpu_ns() {
  sed 's/\x1b\[[0-9;]*m//g' "$2" | awk -v name="$1" '$1 == name {
    v = $4; u = $5
    if (u == "us") v *= 1e3; else if (u == "ms") v *= 1e6; else if (u == "s") v *= 1e9
    print v; exit }'
}

# The processor time in s of the measured side of a many-parts row (the number before "s cpu,").
row_cpu() {
  awk -v re="$1" '$0 ~ re { for (i = 1; i < NF - 1; ++i) if ($(i + 1) == "s" && $(i + 2) == "cpu,") { print $i; exit } }' "$2"
}

# Runs the command in the tree's bench folder, pinned, its output kept under the round's name.
run() {
  local tree=$1 log=$2
  shift 2
  (cd "$tree/$build" && "${pin[@]}" env "$@") >"$log" 2>&1 || { echo "FAILED: $* (see $log)" >&2; return 1; }
}

for r in $(seq 1 "$rounds"); do
  echo "round $r of $rounds: $(uptime | sed 's/.*load/load/')"
  declare -A got=()
  # The side that goes first changes every round, so that whatever the first run of a round pays (caches
  # another program left cold) falls on both alike.
  order="earlier now"
  [ $((r % 2)) -eq 0 ] && order="now earlier"
  for side in $order; do
    tree=${!side}
    b="$tree/$build/bin"
    log="$out/$side-$r"
    run "$tree" "$log-reads" "$b/bench_cachedreads" --benchmark_min_time=0.3
    got[$side-registry]=$(cpu_ns BM_RegistryReadUnchanged "$log-reads")
    got[$side-ini]=$(cpu_ns BM_IniReadUnchanged "$log-reads")
    run "$tree" "$log-onepage" "$b/bench_onepage"
    got[$side-onepage]=$(grep -o 'median_cpu_ms=[0-9.]*' "$log-onepage" | cut -d= -f2)
    run "$tree" "$log-parts" BENCH_MANYPARTS_RUNS="$parts_runs" "$b/bench_manyparts"
    got[$side-jpeg]=$(row_cpu '^1,000 small pictures into one' "$log-parts")
    got[$side-threads]=$(row_cpu '^8 threads x 125' "$log-parts")
    got[$side-png]=$(row_cpu '^1,000 small PNG pictures' "$log-parts")
    got[$side-forms]=$(row_cpu '^5 documents x 40 pages' "$log-parts")
    got[$side-formlater]=$(row_cpu 'the median later document' "$log-parts")
    run "$tree" "$log-hold" BENCH_HOLD_REPETITIONS=3 BENCH_HOLD_ROUNDS=5 "$b/bench_task_hold" \
      '--benchmark_filter=EverySelectedTask/400/'
    got[$side-hold]=$(cpu_ns BM_HoldEverySelectedTask/400/iterations:1/repeats:3_median "$log-hold")
    got[$side-release]=$(cpu_ns BM_ReleaseEverySelectedTask/400/iterations:1/repeats:3_median "$log-hold")
    run "$tree" "$log-filelog" BENCH_FILELOG_RUNS="$log_runs" "$b/bench_filelog"
    got[$side-filelog]=$(grep -o 'median_wall_ms=[0-9.]*' "$log-filelog" | cut -d= -f2)
  done
  for f in registry ini onepage jpeg threads png forms formlater hold release filelog; do
    record "$f" "${got[earlier-$f]:-}" "${got[now-$f]:-}"
  done
  unset got
done

# The cold start: each side twice, in turns; the figure is each side's own ratio to the plain read.
for pass in 1 2; do
  order="earlier now"
  [ "$pass" -eq 2 ] && order="now earlier"
  for side in $order; do
    tree=${!side}
    log="$out/$side-cold-$pass"
    run "$tree" "$log" "$tree/$build/bin/bench_cold_start" --rounds="$cold_rounds" \
      '--benchmark_filter=tasks:100000/evicted:0'
    sed -n 's/.*start \/ plain SQLite read.*= \([0-9.]*\); peak memory.*/\1/p' "$log" >>"$out/cold-$side"
  done
done
load_end=$(uptime)

# File system calls, counted by strace (which the load does not change): the calls of n2 reads less those
# of n1 reads, over n2 - n1.
count_calls() {  # tree what n1 n2 [strace filter] -> calls a read, and the largest kinds
  local tree=$1 what=$2 n1=$3 n2=$4 filter=${5:-}
  local prog="$tree/$build/bin/bench_cachedreads" args1 args2
  for n in "$n1" "$n2"; do
    if [ "$what" = picture ]; then
      "${pin[@]}" strace -f -c ${filter:+-e trace=$filter} -o "$out/strace-$n" \
        "$tree/$build/bin/bench_manyparts" place "$out/pictures" "$n" >/dev/null 2>&1
    else
      "${pin[@]}" strace -f -c ${filter:+-e trace=$filter} -o "$out/strace-$n" "$prog" count "$what" "$n" \
        >/dev/null 2>&1
    fi
  done
  python3 - "$out/strace-$n1" "$out/strace-$n2" "$n1" "$n2" <<'EOF'
import sys
def calls(path):
    d = {}
    for line in open(path):
        f = line.split()
        if len(f) >= 5 and f[0][0].isdigit() and f[3].isdigit():
            d[f[-1]] = int(f[3])
    return d
a, b = calls(sys.argv[1]), calls(sys.argv[2])
n = int(sys.argv[4]) - int(sys.argv[3])
per = {k: (b.get(k, 0) - a.get(k, 0)) / n for k in set(a) | set(b) if k != "total"}
kinds = ", ".join(f"{v:.2f} {k}" for k, v in sorted(per.items(), key=lambda kv: -kv[1]) if v >= 0.01)
print(f"{(b.get('total', 0) - a.get('total', 0)) / n:.2f} ({kinds})")
EOF
}
"${pin[@]}" "$now/$build/bin/bench_manyparts" make "$out/pictures" 1000
declare -A calls
for side in earlier now; do
  tree=${!side}
  calls[$side-registry]=$(count_calls "$tree" registry 100 1100)
  calls[$side-ini]=$(count_calls "$tree" ini 100 1100)
  calls[$side-picture]=$(count_calls "$tree" picture 100 1000 openat)
done

python3 - "$out" "$rounds" <<EOF
import os, statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])
rows = [
  ("registry", "registry value of an unchanged cached hive, CPU a read", "us", 1e-3, "<= 1.5"),
  ("ini", "ini entry (GetPrivateProfileString) of an unchanged file, a read", "us", 1e-3, "<= 1.5"),
  ("onepage", "1-page PDF document saved, process CPU (median of 31)", "ms", 1, "<= 1.1"),
  ("jpeg", "1,000 distinct 7 KB JPEG into one document, CPU", "s", 1, "<= 1.1"),
  ("threads", "8 threads x 125 JPEG, a document each, CPU", "s", 1, "-"),
  ("png", "1,000 distinct 7 KB PNG into one document, CPU", "s", 1, "-"),
  ("forms", "5 docs x 40 pages x 20 forms, whole run CPU", "s", 1, "-"),
  ("formlater", "  the median later document, CPU", "s", 1, "<= 1.1"),
  ("hold", "Put On Hold, 400 tasks (thread CPU, median of 3)", "ms", 1e-6, "<= 1.1"),
  ("release", "Take Off Hold, 400 tasks (thread CPU, median of 3)", "ms", 1e-6, "<= 1.1"),
  ("filelog", "3 processes x 3,000 lines into one log of 16 KB, wall time", "ms", 1, "<= 1.5"),
]
print()
print(f"| figure | earlier | now | now/earlier (median of rounds) | rounds' range | aim | rounds |")
print(f"|---|---|---|---|---|---|---|")
for key, name, unit, scale, aim in rows:
    pairs = []
    for line in open(os.path.join(out, "figures", key)):
        f = line.split()
        if len(f) == 2: pairs.append((float(f[0]), float(f[1])))
    if not pairs:
        print(f"| {name} | - | - | no figure | | {aim} | 0 |"); continue
    ratios = [n / e for e, n in pairs if e > 0]
    e = statistics.median(p[0] for p in pairs) * scale
    n = statistics.median(p[1] for p in pairs) * scale
    print(f"| {name} | {e:.3f} {unit} | {n:.3f} {unit} | {statistics.median(ratios):.2f} | "
          f"{min(ratios):.2f}-{max(ratios):.2f} | {aim} | {len(pairs)} |")
def cold(side):
    p = os.path.join(out, "cold-" + side)
    return open(p).read().split() if os.path.exists(p) else []
print(f"| 100,000-task cold start / plain SQLite read (page cache), {os.environ.get('COLD_ROUNDS', '7')} rounds a run, 2 runs | "
      f"{' '.join(cold('earlier'))} | {' '.join(cold('now'))} | (each side its own ratio) | | <= 2 | 2 runs |")
EOF
echo
echo "file system calls a read (strace -f -c; the calls of 1,100 reads less those of 100, over 1,000):"
for what in registry ini; do
  echo "  $what: earlier ${calls[earlier-$what]}; now ${calls[now-$what]}"
done
echo "openat per picture placed by name (1,000 pictures less 100, over 900):"
echo "  earlier ${calls[earlier-picture]}; now ${calls[now-picture]}"
echo
echo "the rows that print a ratio against a plain reference measured in the same run (now, last round):"
for f in reads parts hold; do
  sed 's/\x1b\[[0-9;]*m//g' "$out/now-$rounds-$f" | grep -E ': [0-9.]+x$|ratio [0-9.]+|Put On Hold of 400 tasks .* = ' || true
done
echo "copies and emptyings of each log writer (last round):"
for side in earlier now; do
  echo "  $side: $(grep '^filelog:' "$out/$side-$rounds-filelog" || true)"
done
echo
echo "load at the start: $load_start"
echo "load at the end:   $load_end"
