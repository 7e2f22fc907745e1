#!/usr/bin/env bash
# Whole-process timing and peak memory of `yastor retrieve` taking in a folder
# of 32,767 new essays (a few kB of HTML each) into an empty catalogue, beside
# its floor: `ls -f` of the folder, the first 2,048 bytes of every file (what
# the retrieval reads to tell road maps apart; through xargs, not one process
# a file) and appending the 32,767 records. Then the same folder again, every
# name known (the look-up alone), and a catalogue of 32,766 essays that the
# folder's last new file fills. Each figure is the best of several runs.
#   bench/retrieve_bench.sh [path/to/yastor] [runs]
# Targets: within about the floor (ratio near 1, at most 2) and under 8 MB.
set -euo pipefail
runs=${2:-5}
files=${BENCH_RECORDS:-32767}  # BENCH_RECORDS: fewer (the smoke run)

source "$(dirname "$0")/lib.sh"
bench_start "${1:-}"

mkdir HTM
perl -e '
    my $body = "<p>" . ("Words of the essay, one after another. " x 60) . "</p>\n";
    for my $i (1 .. $ARGV[0]) {
        my $name = sprintf("HTM/essay%05d.htm", $i);
        open(my $f, ">", $name) or die "$name: $!";
        print $f "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n",
                 "<title>Essay number $i</title>\n",
                 "<meta name=\"author\" content=\"Author ", $i % 500, "\"></head>\n",
                 "<body><h1>Essay number $i</h1>\n", $body, "</body></html>\n";
        close $f;
    }' "$files"
bytes=$((files * 152))

report() {  # name ms floor_ms
    awk -v n="$1" -v t="$2" -v f="$3" 'BEGIN {
        printf "%-30s %9.1f ms   floor %7.1f ms   ratio %5.2f   (target about 1, at most 2)\n",
            n, t, f, (f > 0 ? t / f : 0) }'
}

echo "yastor: $yastor   runs: $runs   files: $files ($(du -sk HTM | cut -f1) kB)"
new_ms=$(BEFORE_EACH='rm -f HTMLS.ZKB' best_ms "$yastor" retrieve --pattern '*.htm' HTM HTMLS.ZKB)
[[ $(stat -c %s HTMLS.ZKB) -eq $bytes ]] || { echo "failed: not every file was retrieved" >&2; exit 1; }
floor_ms=$(BEFORE_EACH='rm -f floor.out' best_ms sh -c \
    "ls -f HTM >/dev/null && (cd HTM && ls -f | grep -v '^\\.' | xargs head -q -c 2048 >/dev/null) &&
     head -c $bytes /dev/zero >>floor.out")
report "retrieve, $files new" "$new_ms" "$floor_ms"

cp HTMLS.ZKB HTMLS.orig
known_ms=$(best_ms "$yastor" retrieve --pattern '*.htm' HTM HTMLS.ZKB)
list_ms=$(best_ms sh -c 'ls -f HTM >/dev/null')
awk -v t="$known_ms" -v f="$list_ms" -v n="retrieve, all $files known" 'BEGIN {
    printf "%-30s %9.1f ms   ls -f %7.1f ms\n", n, t, f }'
cmp -s HTMLS.ZKB HTMLS.orig || { echo "failed: a known name was appended again" >&2; exit 1; }

rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
rm -f HTMLS.ZKB
printf '%-30s %9d kB   (target < 8192 kB)\n' "peak memory, $files new" \
    "$(rss "$yastor" retrieve --pattern '*.htm' HTM HTMLS.ZKB)"
head -c $((bytes - 152)) HTMLS.orig >HTMLS.ZKB
printf '%-30s %9d kB   (target < 8192 kB)\n' "peak memory, the last one" \
    "$(rss "$yastor" retrieve --pattern '*.htm' HTM HTMLS.ZKB)"
[[ $(stat -c %s HTMLS.ZKB) -eq $bytes ]] || { echo "failed: the last slot was not taken" >&2; exit 1; }
