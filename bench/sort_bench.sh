#!/usr/bin/env bash
# Sort benchmark: 32,767 essay records (about 5 MB) sorted by author, whole
# process in batch mode, beside GNU sort on the same records as 150-character
# text lines (author and topic columns) and an in-memory std::sort of the same
# record file, each reference forcing its output and its directory to the disk
# as the program does (the program's catalogue is forced before each run).
# The three run in turn. Prints the best and median wall time of each and the
# ratios; the target is 0.9x GNU sort, median.
#
# usage: bench/sort_bench.sh [BUILD_DIR or path/to/yastor] [RUNS]   (defaults: build, 7)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-7}
count=${BENCH_RECORDS:-32767}
yastor=$build
[[ -d $yastor ]] && yastor=$yastor/yastor
[[ -x $yastor ]] || { echo "no program at $yastor (build it first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sortbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The generator and the in-memory sort: one standalone helper.
c++ -O2 -std=c++20 -o "$work/sortgen" "$root/bench/sort/sortgen.cpp"
mkdir -p "$work/data" "$work/run"
"$work/sortgen" gen "$count" "$work/data"

# Title panel, F6 sort menu, F3 by author, accept the offered file, back out.
printf 'Enter F6 F3 Enter F1 F1\n' > "$work/keys"

# time_runs SETUP1 COMMAND1 SETUP2 COMMAND2 ...: RUNS rounds, each running
# every SETUP (untimed) and its COMMAND in turn, so all meet the same load;
# prints one line "best median" in milliseconds for each command.
time_runs() {
    local -a setups=() commands=() times=()
    while (($# > 0)); do
        setups+=("$1")
        commands+=("$2")
        shift 2
    done
    local n=${#commands[@]} i c t0 t1
    for ((i = 0; i < runs; i++)); do
        for ((c = 0; c < n; c++)); do
            eval "${setups[c]}"
            t0=${EPOCHREALTIME/./}
            eval "${commands[c]}"
            t1=${EPOCHREALTIME/./}
            times[c * runs + i]=$((t1 - t0))
        done
    done
    for ((c = 0; c < n; c++)); do
        printf '%s\n' "${times[@]:c * runs:runs}" | sort -n | awk '{ t[NR] = $1 } END {
            printf "%.1f %.1f\n", t[1] / 1000, t[int((NR + 1) / 2)] / 1000 }'
    done
}

# Every run starts from its input already on the disk and forces its output
# and the output's directory, as the program does with the sorted catalogue.
sync "$work/data/HTMLS.ZKB" "$work/data/HTMLS.txt" "$work/data"
{
    read -r y_best y_med
    read -r g_best g_med
    read -r m_best m_med
} < <(time_runs \
    'cp "$work/data/HTMLS.ZKB" "$work/run/HTMLS.ZKB"; rm -f "$work/run/HTMLS.ZKB.BAK"; sync "$work/run/HTMLS.ZKB" "$work/run"' \
    '"$yastor" --keys "$work/keys" "$work/run" >/dev/null' \
    'rm -f "$work/run/sorted.txt"; sync "$work/run"' \
    'LC_ALL=C sort -s -t "|" -k1.37,1.107 "$work/data/HTMLS.txt" -o "$work/run/sorted.txt" && sync "$work/run/sorted.txt" "$work/run"' \
    'rm -f "$work/run/mem.ZKB"; sync "$work/run"' \
    '"$work/sortgen" memsort "$work/data/HTMLS.ZKB" "$work/run/mem.ZKB" && sync "$work/run/mem.ZKB" "$work/run"')

# The program's last result: every record still there, in author order.
"$work/sortgen" check "$work/data/HTMLS.ZKB" "$work/run/HTMLS.ZKB" ||
    echo "warning: the program's sorted file is not right" >&2

printf '%-34s %10s %10s\n' "32,767 essay records by author" "best ms" "median ms"
printf '%-34s %10s %10s\n' "yastor (whole process, batch)" "$y_best" "$y_med"
printf '%-34s %10s %10s\n' "LC_ALL=C sort -o + fsync" "$g_best" "$g_med"
printf '%-34s %10s %10s\n' "in-memory std::sort + fsync" "$m_best" "$m_med"
awk -v y="$y_best" -v g="$g_best" -v m="$m_best" -v ym="$y_med" -v gm="$g_med" -v mm="$m_med" \
    'BEGIN {
        printf "ratio yastor / GNU sort:       best %.2f  median %.2f\n", y / g, ym / gm
        printf "ratio yastor / in-memory sort: best %.2f  median %.2f\n", y / m, ym / mm
    }'
