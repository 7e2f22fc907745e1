#!/usr/bin/env bash
# Peak resident memory (/usr/bin/time -f %M) of each operation on a catalogue
# of 32,767 essays (about 5 MB) and 1,872 projects, whole process in batch
# mode: start-up and exit, data entry browse and compaction, each sort key, a
# road map, export, import, retrieval, mass copy and combine. Every run starts
# from fresh copies of the files; one line per operation with its kB.
#   bench/memory_bench.sh [path/to/yastor]
set -euo pipefail
records=${BENCH_RECORDS:-32767}
projects=1872

source "$(dirname "$0")/lib.sh"
bench_start "${1:-}"

# The record formats: a length byte and the full capacity of every text,
# numbers signed 16-bit little-endian.
perl -e '
    for my $i (1 .. $ARGV[0]) {
        my $k = ($i * 7919) % $ARGV[0];
        my @t = (sprintf("ESSAY%05d.HTM", $k), sprintf("target%05d.htm", $k),
                 sprintf("Author %03d", ($k * 31) % 997),
                 sprintf("Topic %05d of the catalogue", ($k * 104729) % 30011));
        print pack("C a1 C a35 C a35 C a20 C a50 s< s< s<", 0, "",
                   length $t[0], $t[0], length $t[1], $t[1], length $t[2], $t[2],
                   length $t[3], $t[3], $k % 100, $k % 4, ($k * 3) % 4);
    }' "$records" >HTMLS.orig
perl -e 'for (0 .. $ARGV[0] - 1) { my $j = ($_ * 7) % $ARGV[0];
             print pack("C a1 s< C a30", 0, "", $j - 40, 12, sprintf("Project %04d", $j)) }' \
    "$projects" >Projects.orig
mkdir -p HTM COPY PARTS
for n in 1 2 3; do printf '<html></html>' >"HTM/NEW0000$n.HTM"; done

# DOS form of a directory, for a quoted key word (its backslashes stand).
dos() { printf 'C:%s' "${1//\//\\}"; }
copy_dir=$(dos "$work/COPY")
parts_dir=$(dos "$work/PARTS")
htm_dir=$(dos "$work/HTM")

fresh() {
    rm -f -- *.ZKB *.TXT *.Txt *.HTM *.PRN COPY/* PARTS/*
    cp HTMLS.orig HTMLS.ZKB
    cp Projects.orig Projects.ZKB
    split -n 3 -d --additional-suffix=.ZKB HTMLS.orig PARTS/P
    if [[ -f HTMLS.txt.orig ]]; then cp HTMLS.txt.orig HTMLS.Txt; fi
}

# measure NAME KEYS [CHECK]: runs the program on KEYS and prints its peak
# RSS; CHECK, a shell test, must then hold (the operation did its work).
measure() {
    local name=$1 rss
    printf '%s\n' "$2" >keys
    fresh
    if ! rss=$(/usr/bin/time -f %M "$yastor" --keys keys "$work" 2>&1 >/dev/null | tail -1); then
        echo "failed: $name" >&2
        exit 1
    fi
    if [[ -n ${3:-} ]] && ! eval "$3"; then
        echo "failed: $name did not do its work ($3)" >&2
        exit 1
    fi
    printf '%-34s %8d kB\n' "$name" "$rss"
}

echo "yastor: $yastor   essays: $records ($(stat -c %s HTMLS.orig) bytes)   projects: $projects"
measure "start-up and exit" 'Enter Esc'
measure "data entry browse" 'Enter F2 Enter G "32767" Enter N P G "100" Enter X Esc'
measure "data entry compaction" 'Enter F2 Enter D X Esc' \
    '[[ $(stat -c %s HTMLS.ZKB) -eq $(((records - 1) * 152)) ]]'
measure "sort by file name" 'Enter F6 F2 Enter F1 Esc'
measure "sort by author" 'Enter F6 F3 Enter F1 Esc' '! cmp -s HTMLS.ZKB HTMLS.orig'
measure "sort by project" 'Enter F6 F4 Enter F1 Esc'
measure "sort by topic" 'Enter F6 F5 Enter F1 Esc'
measure "sort of the projects" 'Enter F6 F6 Enter F1 Esc'
measure "road map by author" 'Enter F8 F3 Enter Enter Enter F1 Esc' \
    '[[ $(grep -c "\">ESSAY[0-9]*\.HTM</A>" 2Yastor.HTM) -eq $records ]]'
measure "export to text" 'Enter F4 F1 Enter Enter Esc' \
    '[[ $(stat -c %s HTMLS.Txt) -eq $((records * 152)) ]]'
cp HTMLS.Txt HTMLS.txt.orig  # the export's text file is the import's source
measure "import from text" "Enter F4 F2 Enter F4 \"BACK.ZKB\" Enter Esc" \
    '[[ $(stat -c %s BACK.ZKB) -eq $((records * 152)) ]]'
# A full catalogue takes no new name; a smaller one (BENCH_RECORDS) takes the three.
retrieved=$(( records < 32767 ? records + 3 : records ))
measure "retrieval (full name table)" "Enter F7 Enter Up F4 \"$htm_dir\" Enter Enter Enter Esc" \
    '[[ $(stat -c %s HTMLS.ZKB) -eq $((retrieved * 152)) ]]'
measure "mass copy" "Enter Alt+C \"*.ZKB\" Enter F4 \"$copy_dir\" Enter Esc" \
    'cmp -s COPY/HTMLS.ZKB HTMLS.orig'
measure "combine (binary)" \
    "Enter Alt+J F1 Up F4 \"$parts_dir\" Enter \"*.ZKB\" Enter \"JOINED.ZKB\" Enter Esc" \
    'cmp -s JOINED.ZKB HTMLS.orig'
