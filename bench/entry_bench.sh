#!/usr/bin/env bash
# Whole-process timings, in batch mode, of the essay data entry screen on a
# catalogue of 32,767 essays (about 5 MB): 1,000 next-record commands with
# their form redraws, and the compaction on leaving (a mark set and cleared
# again, so the copy holds every record), printed beside `cp` of the same
# file. Each figure is the best of several runs; the start-up, the project
# table load and the opening of the screen are measured alone and taken off.
#   bench/entry_bench.sh [path/to/yastor] [runs]
# Targets: a command under 0.2 ms; the compaction within 3x the cp.
set -euo pipefail
runs=${2:-5}
records=${BENCH_RECORDS:-32767}
commands=${BENCH_COMMANDS:-1000}

source "$(dirname "$0")/lib.sh"
BEST_DECIMALS=2
bench_start "${1:-}"

# The essay file in the record format: a length byte and the full capacity of
# every text, numbers signed 16-bit little-endian. 100 projects to name.
perl -e '
    for my $i (1 .. $ARGV[0]) {
        my @t = (sprintf("ESSAY%05d.HTM", $i), sprintf("target%05d.htm", $i),
                 sprintf("Author %03d", ($i * 7919) % 500),
                 sprintf("Topic %05d of the catalogue", ($i * 104729) % 30011));
        print pack("C a1 C a35 C a35 C a20 C a50 s< s< s<", 0, "",
                   length $t[0], $t[0], length $t[1], $t[1], length $t[2], $t[2],
                   length $t[3], $t[3], $i % 100, $i % 4, ($i * 3) % 4);
    }' "$records" >HTMLS.orig
perl -e 'print pack("C a1 s< C a30", 0, "", $_, 12, sprintf("Project %04d", $_)) for 0 .. 99' \
    >Projects.ZKB

# Title panel, main-menu item 2, the path prompt; then the commands; X leaves
# the screen and Esc the program.
next_keys=$(for ((i = 0; i < commands; i++)); do printf 'N\n'; done)
printf 'Enter F2 Enter\nX Esc\n' >open.keys
printf 'Enter F2 Enter\n%s\nX Esc\n' "$next_keys" >browse.keys
printf 'Enter F2 Enter\nD D X Esc\n' >compact.keys

export BEFORE_EACH='cp HTMLS.orig HTMLS.ZKB'
run_keys() { "$yastor" --keys "$1" "$work"; }

echo "yastor: $yastor   runs: $runs   essays: $records ($(stat -c %s HTMLS.orig) bytes)"

open_ms=$(best_ms run_keys open.keys)
browse_ms=$(best_ms run_keys browse.keys)
compact_ms=$(best_ms run_keys compact.keys)
# Marking and unmarking leaves the "*" behind the mark's empty text.
cmp -s HTMLS.ZKB <(perl -pe 'BEGIN { $/ = \152 } substr($_, 1, 1) = "*" if $. == 1' HTMLS.orig) &&
    echo "  compaction: every record kept" || echo "  compaction: FILE DIFFERS"
cp_ms=$(best_ms cp HTMLS.orig copy.out)

awk -v o="$open_ms" -v b="$browse_ms" -v c="$compact_ms" -v f="$cp_ms" -v n="$commands" 'BEGIN {
    printf "%-34s %9.2f ms\n", "start, load, open, leave", o
    printf "%-34s %9.2f ms   per command %6.3f ms   (target < 0.2 ms)\n",
        n " next-record commands", b - o, (b - o) / n
    printf "%-34s %9.2f ms   cp %7.2f ms   ratio %5.1f   (target 3x)\n",
        "compaction on leaving", c - o, f, (f > 0) ? (c - o) / f : 0
}'
