#!/usr/bin/env bash
# Whole-process timings, in batch mode, of the file-manager pop-ups on 100 MB
# in all: a mass copy (Alt+C) of ten 10 MB files to another directory, and the
# combining (Alt+J) of ten 10 MB files from another directory into one, byte
# for byte and line by line. Each figure is the best of several runs, printed
# beside `cp` (mass copy) and `cat` (combine) of the same bytes, with the
# ratio. Nothing is asserted.
#   bench/fileutil_bench.sh [path/to/yastor] [runs]
# Target: the byte copies within 1.5x of cp and cat.
set -euo pipefail
runs=${2:-5}
files=10
mb_each=${BENCH_MB:-10}

source "$(dirname "$0")/lib.sh"
bench_start "${1:-}"

report() {  # name ms floor_name floor_ms
    awk -v n="$1" -v t="$2" -v fn="$3" -v f="$4" 'BEGIN {
        r = (f > 0) ? t / f : 0
        printf "%-30s %9.1f ms   %-4s %8.1f ms   ratio %5.2f\n", n, t, fn, f, r }'
}

# Ten files of 10 MB of text lines (CR LF, 100 characters each), so the
# line-by-line combine sees ordinary lines.
mkdir -p master SRC TGT OUT
awk -v n=$((mb_each * 1024 * 1024 / 102)) 'BEGIN {
    line = sprintf("%0100d", 0)
    for (i = 0; i < n; i++) printf "%s\r\n", line
}' >master/F01.DAT
for ((i = 2; i <= files; i++)); do cp master/F01.DAT "$(printf 'master/F%02d.DAT' "$i")"; done
total=$(cat master/*.DAT | wc -c)
cp master/*.DAT SRC/

# Title panel, Alt+C from the main menu: source pattern SRC\*.DAT in the
# offered directory, target TGT instead of the offered A:\, then Esc to leave.
cat >masscopy.keys <<'EOF'
Enter
Alt+C F4 "SRC\*.DAT" Enter F4 "tgt" Enter
Esc
EOF
# Alt+J: F1 "Binary File" or F2 "Text Format", sources SRC\*.DAT, output
# OUT\ALL.DAT (absent, so the first source is copied and the rest appended).
cat >combine.keys <<'EOF'
Enter
Alt+J F1 F4 "SRC\*.DAT" Enter F4 "OUT\ALL.DAT" Enter
Esc
EOF
sed 's/Alt+J F1/Alt+J F2/' combine.keys >combine-text.keys

echo "yastor: $yastor   runs: $runs   data: $files files, $total bytes"

copy_ms=$(BEFORE_EACH='rm -f TGT/*; sync' best_ms "$yastor" --keys masscopy.keys "$work")
cmp -s SRC/F01.DAT TGT/F01.DAT && ls TGT | wc -l | awk '{ print "  mass copy: " $1 " files, identical" }' ||
    echo "  mass copy: COPY DIFFERS"
cp_ms=$(BEFORE_EACH='rm -f TGT/*; sync' best_ms sh -c 'cp SRC/*.DAT TGT/')
cpsync_ms=$(BEFORE_EACH='rm -f TGT/*; sync' best_ms sh -c 'cp SRC/*.DAT TGT/ && sync TGT/*.DAT TGT')
report "mass copy (Alt+C)" "$copy_ms" "cp" "$cp_ms"
report "mass copy (Alt+C)" "$copy_ms" "cp+sync" "$cpsync_ms"
echo "  (target: 1.3x cp+sync)"

# A thousand small files (1 to 8 KiB), where forcing each copy to the disk
# costs more than copying it: beside cp and a sync of the copies.
small=${BENCH_SMALL_FILES:-1000}
mkdir -p SMALL SMALLTGT
for ((i = 1; i <= small; i++)); do
    head -c $((1024 * (1 + i % 8))) master/F01.DAT >"$(printf 'SMALL/S%04d.DAT' "$i")"
done
cat >small.keys <<'EOF2'
Enter
Alt+C F4 "SMALL\*.DAT" Enter F4 "smalltgt" Enter
Esc
EOF2
small_ms=$(BEFORE_EACH='rm -f SMALLTGT/*; sync' best_ms "$yastor" --keys small.keys "$work")
[[ $(ls SMALLTGT | wc -l) -eq $small ]] || echo "  small files: NOT ALL COPIED"
smallcp_ms=$(BEFORE_EACH='rm -f SMALLTGT/*; sync' best_ms sh -c 'cp SMALL/*.DAT SMALLTGT/ && sync SMALLTGT/*.DAT SMALLTGT')
report "mass copy, $small small files" "$small_ms" "cp+sync" "$smallcp_ms"

# The sources are written out before each run, so that erasing them costs
# both sides the same.
refill='rm -f OUT/* SRC/*; cp master/*.DAT SRC/; sync'
join_ms=$(BEFORE_EACH=$refill best_ms "$yastor" --keys combine.keys "$work")
cat master/*.DAT | cmp -s - OUT/ALL.DAT && echo "  combine: output identical, $(ls SRC | wc -l) sources left" ||
    echo "  combine: OUTPUT DIFFERS"
cat_ms=$(BEFORE_EACH=$refill best_ms sh -c 'cat SRC/*.DAT >OUT/ALL.DAT && rm SRC/*.DAT')
catsync_ms=$(BEFORE_EACH=$refill best_ms sh -c 'cat SRC/*.DAT >OUT/ALL.DAT && sync OUT/ALL.DAT OUT && rm SRC/*.DAT')
report "combine binary (Alt+J F1)" "$join_ms" "cat" "$cat_ms"
report "combine binary (Alt+J F1)" "$join_ms" "cat+sync" "$catsync_ms"

text_ms=$(BEFORE_EACH=$refill best_ms "$yastor" --keys combine-text.keys "$work")
cat master/*.DAT | cmp -s - OUT/ALL.DAT && echo "  combine text: output identical" ||
    echo "  combine text: OUTPUT DIFFERS"
report "combine text (Alt+J F2)" "$text_ms" "cat" "$cat_ms"
