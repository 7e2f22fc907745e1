#!/usr/bin/env bash
# Whole-process timings, in batch mode, of the text import and export of a
# catalogue of 32,767 essays, of a road map of it written to a file (with the
# screen echo into the screen model), and of the HTM retrieval of 1,800 new
# files. Each figure is the best of several runs, printed beside `cat` of the
# same bytes as the I/O floor, with the ratio.
#   bench/textconv_bench.sh [path/to/yastor] [runs]
# Targets: import and export within 5x the floor; the road map within 10x
# the floor and under a second.
set -euo pipefail
runs=${2:-5}
records=${BENCH_RECORDS:-32767}
newfiles=${BENCH_NEWFILES:-1800}

source "$(dirname "$0")/lib.sh"
bench_start "${1:-}"

report() {  # name ms floor_ms target
    awk -v n="$1" -v t="$2" -v f="$3" -v g="$4" 'BEGIN {
        r = (f > 0) ? t / f : 0
        printf "%-28s %9.1f ms   cat %7.1f ms   ratio %6.1f   (target %s)\n", n, t, f, r, g }'
}

run_keys() {  # keys-file: one batch run in the work directory
    "$yastor" --keys "$1" "$work"
}

# A catalogue of 32,767 essays as fixed-column text: 150 characters and CR LF.
catalogue_text "$records" >HTMLS.Txt

cat >import.keys <<'EOF'
Enter F4 F2 Enter Enter Esc
EOF
cat >export.keys <<'EOF'
Enter F4 F1 Enter Enter Esc
EOF
# Road map by author into a new 2Yastor.HTM (the path prompt keeps the case
# of the name it offers).
cat >map-new.keys <<'EOF'
Enter F8 F3 Enter Enter Enter F1 Esc
EOF
cat >retrieve.keys <<'EOF'
Enter F7 Enter Enter Esc
EOF

echo "yastor: $yastor   runs: $runs   essays: $records"

import_ms=$(best_ms run_keys import.keys)
import_floor=$(best_ms sh -c 'cat HTMLS.Txt >floor.out')
report "import 32767 essays" "$import_ms" "$import_floor" "5x"
ls -l HTMLS.ZKB | awk '{ print "  HTMLS.ZKB", $5, "bytes" }'

cp HTMLS.Txt HTMLS.orig
export_ms=$(best_ms run_keys export.keys)
export_floor=$(best_ms sh -c 'cat HTMLS.ZKB >floor.out')
report "export 32767 essays" "$export_ms" "$export_floor" "5x"
cmp -s HTMLS.Txt HTMLS.orig && echo "  round trip: text identical" || echo "  round trip: TEXT DIFFERS"

map_ms=$(BEFORE_EACH='rm -f 2Yastor.HTM' best_ms run_keys map-new.keys)
map_floor=$(best_ms sh -c 'cat 2Yastor.HTM >floor.out')
report "road map by author" "$map_ms" "$map_floor" "10x, < 1000 ms"
ls -l 2Yastor.HTM | awk '{ print "  2Yastor.HTM", $5, "bytes" }'

mkdir retrieve
for ((i = 1; i <= newfiles; i++)); do printf '<HTML></HTML>\r\n' >"retrieve/N$i.HTM"; done
cp retrieve.keys retrieve/
retrieve_ms=$(BEFORE_EACH='rm -f retrieve/HTMLS.ZKB' best_ms "$yastor" --keys retrieve/retrieve.keys "$work/retrieve")
echo "$(printf '%-28s %9.1f ms' "retrieve $newfiles new files" "$retrieve_ms")   ($(($(stat -c %s retrieve/HTMLS.ZKB) / 152)) records appended)"

# The same road map in a real terminal (tmux), where the echo is painted at a
# frame rate: from the "HTML Data File" answer to "Press Any Key To Continue"
# (copy, sort and page), beside the whole batch run above.
if command -v tmux >/dev/null 2>&1; then
    sock=$work/tmux.sock
    T() { env -u TMUX tmux -S "$sock" "$@"; }
    shows() { T capture-pane -p -t bench | grep -qF -- "$1"; }
    waitfor() {
        local deadline=$(($(date +%s) + 60))
        until shows "$1"; do
            if (($(date +%s) > deadline)); then
                echo "terminal run: no \"$1\" on the screen" >&2
                return 1
            fi
            sleep 0.002
        done
    }
    term_best=
    for ((i = 0; i < runs; i++)); do
        rm -f 2Yastor.HTM
        rm -f cpu.txt
        T -f /dev/null new-session -d -s bench -x 80 -y 25 \
            "cd '$work' && TERM=tmux-256color /usr/bin/time -o cpu.txt -f '%U %S' '$yastor' '$work'; sleep 600"
        waitfor "Date:" && T send-keys -t bench Enter
        waitfor "F8: Create" && T send-keys -t bench F8
        waitfor "F3: Map" && T send-keys -t bench F3
        waitfor "HTML Data File"
        t0=$(now_ns)
        T send-keys -t bench Enter
        waitfor "Write To" && T send-keys -t bench Enter
        waitfor "Press Any Key To Continue"
        t1=$(now_ns)
        T send-keys -t bench Enter F1 Escape
        for ((w = 0; w < 5000; w++)); do [[ -s cpu.txt ]] && break; sleep 0.002; done
        T kill-server
        cpu=$(awk '{ printf "%d", ($1 + $2) * 1000 }' cpu.txt)
        if [[ -z ${term_cpu:-} || $cpu -lt $term_cpu ]]; then term_cpu=$cpu; fi
        ms=$(((t1 - t0) / 1000))
        if [[ -z $term_best || $ms -lt $term_best ]]; then term_best=$ms; fi
    done
    # The wall time above includes the tmux polling of this script; the
    # processor time of the whole process, beside the batch run's, is the
    # exact cost of painting the echo.
    rm -f 2Yastor.HTM
    batch_cpu=$( { /usr/bin/time -f '%U %S' "$yastor" --keys map-new.keys "$work" >/dev/null; } 2>&1 |
        awk '{ printf "%d", ($1 + $2) * 1000 }')
    awk -v t="$term_best" -v b="$map_ms" 'BEGIN {
        printf "%-28s %9.1f ms   batch %5.1f ms   ratio %6.1f   (target 1.5x; wall time with polling)\n",
            "road map in a terminal", t / 1000, b, (t / 1000) / b }'
    awk -v t="$term_cpu" -v b="$batch_cpu" 'BEGIN {
        printf "%-28s %9d ms   batch %5d ms   ratio %6.2f   (processor time)\n",
            "road map in a terminal", t, b, (b > 0 ? t / b : 0) }'
else
    echo "road map in a terminal: tmux is not installed, not measured"
fi
