#!/usr/bin/env bash
# Whole-process timing, in batch mode, of the road map by author of 32,767
# essays whose files are all in the page's directory under names in another
# case than the catalogue's (so every link is found case-insensitively), and
# whose texts are full of characters the page escapes (&, <, >, ", code-page
# 437 letters). The figure is the median of runs taken in turn with the I/O
# floor, `cat` of the page it wrote followed by an fsync of the copy, printed
# beside it with the ratio.
#   bench/roadmap_bench.sh [path/to/yastor] [runs]
# Target: within 4x the floor and under a second.
set -euo pipefail
runs=${2:-5}
records=${BENCH_RECORDS:-32767}

source "$(dirname "$0")/lib.sh"
bench_start "${1:-}"

# The catalogue as fixed-column text (150 characters and CR LF), imported
# once.
escaped_catalogue_text "$records" >HTMLS.Txt
printf 'Enter F4 F2 Enter Enter Esc\n' >import.keys
"$yastor" --keys import.keys "$work" >/dev/null
for ((i = 1; i <= records; i++)); do printf -v f 'ESSAY%05d.HTM' "$i"; : >"$f"; done

printf 'Enter F8 F3 Enter Enter Enter F1 Esc\n' >map.keys
echo "yastor: $yastor   runs: $runs   essays: $records (files present, names in other case)"
"$yastor" --keys map.keys "$work" >/dev/null  # the page the reference copies
sync 2Yastor.HTM HTMLS.ZKB .
read -r map_ms floor_ms < <(alternate_ms \
    'rm -f 2Yastor.HTM; sync .' '"$yastor" --keys map.keys "$work"' \
    'rm -f floor.out; sync .' 'cat 2Yastor.HTM >floor.out && sync floor.out')
awk -v t="$map_ms" -v f="$floor_ms" 'BEGIN {
    printf "%-28s %9.1f ms   cat+fsync %7.1f ms   ratio %6.1f   (target 4x, < 1000 ms)\n",
        "road map, links and escapes", t, f, (f > 0 ? t / f : 0) }'
ls -l 2Yastor.HTM | awk '{ print "  2Yastor.HTM", $5, "bytes" }'
[[ -n ${BENCH_KEEP:-} ]] && cp -r "$work" "$BENCH_KEEP"
linked=$(grep -c '<A HREF="ESSAY[0-9]*\.HTM">essay' 2Yastor.HTM || true)
echo "  record lines linking their file in its own case: $linked of $records"
