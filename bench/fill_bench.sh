#!/usr/bin/env bash
# Whole-process timing and peak memory of `yastor fill` on a catalogue of
# 32,767 essays with empty Topic and Author, each essay a page of a few kB
# naming its title and author (half of them in Windows-1252 with typographic
# quotes, half in UTF-8), beside `cat` of the same files as the floor. The
# catalogue is rebuilt each run (a durable replacement, its backup kept).
# Each figure is the best of several runs.
#   bench/fill_bench.sh [path/to/yastor] [runs]
# Target: within 10x cat; under 8 MB.
set -euo pipefail
runs=${2:-3}
files=${BENCH_RECORDS:-32767}  # BENCH_RECORDS: fewer (the smoke run)

source "$(dirname "$0")/lib.sh"
bench_start "${1:-}"

mkdir HTM
perl -e '
    my $body = "<p>" . ("Words of the essay, one after another. " x 60) . "</p>\n";
    for my $i (1 .. $ARGV[0]) {
        my $name = sprintf("HTM/essay%05d.htm", $i);
        open(my $f, ">", $name) or die "$name: $!";
        if ($i % 2) {
            print $f "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n",
                     "<title>Caf\xc3\xa9 essay number $i \xe2\x80\x94 notes</title>\n";
        } else {
            print $f "<html><head><meta http-equiv=\"Content-Type\" ",
                     "content=\"text/html; charset=windows-1252\">\n",
                     "<title>\x93Quoted\x94 essay number $i</title>\n";
        }
        print $f "<meta name=\"author\" content=\"Author ", $i % 500, "\"></head>\n",
                 "<body><h1>Essay number $i</h1>\n", $body, "</body></html>\n";
        close $f;
    }' "$files"
"$yastor" retrieve --pattern '*.htm' HTM HTMLS.ZKB >/dev/null
cp HTMLS.ZKB HTMLS.orig

echo "yastor: $yastor   runs: $runs   essays: $files ($(du -sk HTM | cut -f1) kB)"
fill_ms=$(BEFORE_EACH='cp HTMLS.orig HTMLS.ZKB; rm -f HTMLS.ZKB.BAK' \
    best_ms "$yastor" fill --essays HTM HTMLS.ZKB)
filled=$("$yastor" list HTMLS.ZKB | awk -F'\t' 'NR > 1 && $6 != "" && $5 != ""' | wc -l)
[[ $filled -eq $files ]] || { echo "failed: $filled of $files records filled" >&2; exit 1; }
cat_ms=$(best_ms sh -c '(cd HTM && cat -- * >/dev/null)')
awk -v t="$fill_ms" -v f="$cat_ms" -v n="fill, $files essays" 'BEGIN {
    printf "%-30s %9.1f ms   cat %7.1f ms   ratio %5.2f   (target 10x)\n",
        n, t, f, (f > 0 ? t / f : 0) }'
cp HTMLS.orig HTMLS.ZKB
rm -f HTMLS.ZKB.BAK
printf '%-30s %9d kB   (target < 8192 kB)\n' "peak memory" \
    "$(/usr/bin/time -f %M "$yastor" fill --essays HTM HTMLS.ZKB 2>&1 >/dev/null | tail -1)"
