#!/usr/bin/env bash
# The subcommands on a catalogue of 32,767 essays, whole process, each beside
# a standard tool doing the same work on the same bytes in the same run:
#   yastor sort --by author   against  LC_ALL=C sort -o of the records as lines by the
#                             author and topic columns, then an fsync of the output
#                             and its directory (target 0.9x, median of alternating runs)
#   yastor export             against  cat of the record file        (target 3x),
#                             and cat + sync (the export is durable)
#   yastor list               against  cat of the record file        (target 5x)
#   yastor check              against  cat of the record file        (target 2x)
# Each other figure is the best of several runs.
#   bench/commands_bench.sh [path/to/yastor] [runs]
set -euo pipefail
runs=${2:-5}
records=${BENCH_RECORDS:-32767}

source "$(dirname "$0")/lib.sh"
bench_start "${1:-}"

report() {  # name ms reference reference_ms target
    awk -v n="$1" -v t="$2" -v r="$3" -v f="$4" -v g="$5" 'BEGIN {
        printf "%-26s %9.1f ms   %-14s %7.1f ms   ratio %5.2f   (target %s)\n", n, t, r, f, (f > 0 ? t / f : 0), g }'
}

# The catalogue: fixed-column text imported through the screens.
catalogue_text "$records" >HTMLS.Txt
# Projects 0 to 99, so that every essay's project link names a project.
awk 'BEGIN { for (i = 0; i < 100; i++) printf "%2d %-30s\r\n", i, sprintf("Project %02d", i) }' >Projects.Txt
printf 'Enter F4 F2 Enter Enter F5 F2 Enter Enter Esc\n' >import.keys
"$yastor" --keys import.keys "$work" >/dev/null
cp HTMLS.ZKB HTMLS.orig
tr -d '\r' <HTMLS.Txt >lines.txt

echo "yastor: $yastor   runs: $runs   essays: $records"

# The sort from a catalogue already on the disk, beside sort -o by the same
# columns (author, then topic) forcing its output and the directory; the
# median of runs taken in turn.
sync HTMLS.orig lines.txt .
read -r sort_ms gnu_ms < <(alternate_ms \
    'cp HTMLS.orig HTMLS.ZKB; rm -f HTMLS.ZKB.BAK; sync HTMLS.ZKB .' \
    '"$yastor" sort --by author HTMLS.ZKB' \
    'rm -f sorted.txt; sync .' \
    'LC_ALL=C sort -s -t "|" -k1.37,1.107 -o sorted.txt lines.txt && sync sorted.txt .')
report "sort --by author" "$sort_ms" "sort -o + fsync" "$gnu_ms" "0.9x"

cat_ms=$(best_ms sh -c 'cat HTMLS.ZKB >floor.out')
export_ms=$(best_ms "$yastor" export HTMLS.ZKB out.txt)
report "export" "$export_ms" "cat" "$cat_ms" "3x"
# The export puts a whole new text in place durably (the text and its
# directory forced to the disk): the same guarantee from standard tools.
catsync_ms=$(best_ms sh -c 'cat HTMLS.ZKB >floor.out && sync floor.out .')
report "export" "$export_ms" "cat + sync" "$catsync_ms" "3x"
list_ms=$(best_ms sh -c "'$yastor' list HTMLS.ZKB >list.out")
report "list" "$list_ms" "cat" "$cat_ms" "5x"
json_ms=$(best_ms sh -c "'$yastor' list --format json HTMLS.ZKB >list.json")
report "list --format json" "$json_ms" "cat" "$cat_ms" "5x"
check_ms=$(best_ms "$yastor" check HTMLS.ZKB)
report "check" "$check_ms" "cat" "$cat_ms" "2x"
