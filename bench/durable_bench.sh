#!/usr/bin/env bash
# The rebuilds that force their result to the disk, beside standard tools
# with the same guarantee, in one run: compaction of 32,767 essays beside
# `cp` then `sync` of the copy; the sort by author beside `sort -o` by the
# same key (author, then topic) then an fsync of its output and directory
# (on distinct authors, and on a hundred authors sharing every
# record); the import beside `cat` then `sync`; and a text-mode combine
# (Alt+J) of the catalogue's text into an existing file beside `cat >>`.
# Whole processes in batch mode, the best of several runs each; the program's
# start and quit alone is printed too, and is part of every figure. The sorts
# are the median of runs alternating with their reference.
#   bench/durable_bench.sh [path/to/yastor] [runs]
# Targets: compaction 1.5x, sort 0.9x, import 3x, text combine 1.5x.
set -euo pipefail
runs=${2:-5}
records=${BENCH_RECORDS:-32767}

source "$(dirname "$0")/lib.sh"
bench_start "${1:-}"

report() {  # name ms reference-name reference-ms target
    awk -v n="$1" -v t="$2" -v rn="$3" -v f="$4" -v g="$5" 'BEGIN {
        r = (f > 0) ? t / f : 0
        printf "%-34s %8.1f ms   %-14s %8.1f ms   ratio %5.2f   (target %s)\n", n, t, rn, f, r, g }'
}

# essays N AUTHORS: the record file of N essays, AUTHORS distinct authors.
essays() {
    perl -e '
        my ($n, $authors) = @ARGV;
        for my $i (1 .. $n) {
            my @t = (sprintf("ESSAY%05d.HTM", $i), sprintf("target%05d.htm", $i),
                     sprintf("Author %05d", ($i * 7919) % $authors),
                     sprintf("Topic %05d of the catalogue", ($i * 104729) % 30011));
            print pack("C a1 C a35 C a35 C a20 C a50 s< s< s<", 0, "",
                       length $t[0], $t[0], length $t[1], $t[1], length $t[2], $t[2],
                       length $t[3], $t[3], $i % 100, $i % 4, ($i * 3) % 4);
        }' "$1" "$2"
}
essays "$records" "$records" >distinct.ZKB
essays "$records" 100 >hundred.ZKB
catalogue_text "$records" >HTMLS.orig.txt
mkdir -p src

printf 'Enter Esc\n' >start.keys
printf 'Enter F2 Enter\nD D X Esc\n' >compact.keys
printf 'Enter F6 F3 Enter F1 F1\n' >sort.keys
printf 'Enter F4 F2 Enter Enter Esc\n' >import.keys
printf 'Enter Alt+J F2 "SRC\\*.TXT" Enter "ALL.TXT" Enter Esc\n' >combine.keys

run_keys() { "$yastor" --keys "$1" "$work"; }

echo "yastor: $yastor   runs: $runs   essays: $records"
start_ms=$(best_ms run_keys start.keys)
printf '%-34s %8.1f ms\n' "start and quit" "$start_ms"

cp distinct.ZKB HTMLS.ZKB
compact_ms=$(BEFORE_EACH='cp distinct.ZKB HTMLS.ZKB; rm -f HTMLS.ZKB.BAK' best_ms run_keys compact.keys)
cp_ms=$(best_ms sh -c 'cp distinct.ZKB copy.ZKB && sync copy.ZKB')
report "compaction (all kept)" "$compact_ms" "cp+sync" "$cp_ms" "1.5x"

# The sort starts from a catalogue already forced to the disk, so the flush
# of the old file before it becomes the backup costs only what the sort
# itself changed; the reference forces its output and its directory, as the
# sort does. Median of runs taken in turn with the reference.
for data in distinct hundred; do
    # The reference sorts the same records as text lines by the program's key
    # for the sort by author: the author column, then the topic column (the
    # whole line one field: the columns hold blanks).
    perl -e 'local $/ = \152; while (<>) { my ($a) = unpack("x74 C/a", $_);
             my ($t) = unpack("x95 C/a", $_);
             printf "%-20s%-50s%s\n", $a, $t, unpack("H*", substr($_, 0, 54)) }' $data.ZKB >$data.txt
    sync $data.txt
    read -r sort_ms ref_ms < <(alternate_ms \
        "cp $data.ZKB HTMLS.ZKB; rm -f HTMLS.ZKB.BAK; sync HTMLS.ZKB ." \
        "run_keys sort.keys" \
        "rm -f sorted.txt; sync ." \
        "LC_ALL=C sort -s -t '|' -k1.1,1.70 $data.txt -o sorted.txt && sync sorted.txt .")
    report "sort by author ($data)" "$sort_ms" "sort -o+fsync" "$ref_ms" "0.9x"
done

import_ms=$(BEFORE_EACH='cp HTMLS.orig.txt HTMLS.TXT; rm -f HTMLS.ZKB HTMLS.ZKB.BAK' \
    best_ms run_keys import.keys)
cat_ms=$(best_ms sh -c 'cat HTMLS.orig.txt >out.txt && sync out.txt')
report "import" "$import_ms" "cat+sync" "$cat_ms" "3x"

combine_ms=$(BEFORE_EACH='cp HTMLS.orig.txt src/A.TXT; printf "first\r\n" >ALL.TXT' \
    best_ms run_keys combine.keys)
append_ms=$(BEFORE_EACH='cp HTMLS.orig.txt src/A.TXT; printf "first\r\n" >ALL.TXT' \
    best_ms sh -c 'cat src/A.TXT >>ALL.TXT')
report "text combine (append)" "$combine_ms" "cat >>" "$append_ms" "1.5x"
