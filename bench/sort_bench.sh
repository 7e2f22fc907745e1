#!/usr/bin/env bash
# Sort benchmark: 32,767 essay records (about 5 MB) sorted by author, whole
# process in batch mode, beside GNU sort on the same records as 150-character
# text lines (author and topic columns) and an in-memory std::sort of the same
# record file. Prints the best and median wall time of each and the ratios.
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

now() { date +%s%N; }

# time_runs SETUP COMMAND: runs SETUP (untimed) then COMMAND, RUNS times;
# prints "best median" in milliseconds.
time_runs() {
    local setup=$1 command=$2 times=()
    for ((i = 0; i < runs; i++)); do
        eval "$setup"
        local t0 t1
        t0=$(now)
        eval "$command"
        t1=$(now)
        times+=($(((t1 - t0) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END {
        printf "%.1f %.1f\n", t[1] / 1000, t[int((NR + 1) / 2)] / 1000 }'
}

read -r y_best y_med < <(time_runs \
    'cp "$work/data/HTMLS.ZKB" "$work/run/HTMLS.ZKB"' \
    '"$yastor" --keys "$work/keys" "$work/run" >/dev/null')
read -r g_best g_med < <(time_runs \
    ':' \
    'LC_ALL=C sort -k1.37,1.107 "$work/data/HTMLS.txt" -o "$work/run/sorted.txt"')
read -r m_best m_med < <(time_runs \
    ':' \
    '"$work/sortgen" memsort "$work/data/HTMLS.ZKB" "$work/run/mem.ZKB"')

# The program's last result: every record still there, in author order.
"$work/sortgen" check "$work/data/HTMLS.ZKB" "$work/run/HTMLS.ZKB" ||
    echo "warning: the program's sorted file is not right" >&2

printf '%-34s %10s %10s\n' "32,767 essay records by author" "best ms" "median ms"
printf '%-34s %10s %10s\n' "yastor (whole process, batch)" "$y_best" "$y_med"
printf '%-34s %10s %10s\n' "LC_ALL=C sort (150-char lines)" "$g_best" "$g_med"
printf '%-34s %10s %10s\n' "in-memory std::sort" "$m_best" "$m_med"
awk -v y="$y_best" -v g="$g_best" -v m="$m_best" -v ym="$y_med" -v gm="$g_med" -v mm="$m_med" \
    'BEGIN {
        printf "ratio yastor / GNU sort:       best %.2f  median %.2f\n", y / g, ym / gm
        printf "ratio yastor / in-memory sort: best %.2f  median %.2f\n", y / m, ym / mm
    }'
