#!/usr/bin/env bash
# The catalogue in a pipeline, at 32,767 essays (the catalogue's cap; BENCH_RECORDS) and at
# about a million (31 copies of them), each beside cat in the same run:
#   yastor export -           against cat of the record file       (target 3x),
#                             and the time its first byte takes against its whole run
#   yastor list               against cat of the listing it writes (target 3x)
#   yastor list --format json against cat of that listing          (target 4x)
#   yastor check              against cat of the record file       (target 3x)
#   yastor import --format json of 32,767 records against cat of the listing (target 3x)
# and the peak resident memory of each (/usr/bin/time -f %M; target under
# 16 MB at a million records). Each time is the best of several runs.
#   bench/pipeline_bench.sh [path/to/yastor] [runs]
set -euo pipefail
runs=${2:-3}

source "$(dirname "$0")/lib.sh"
bench_start "${1:-}"

report() {  # name ms reference reference_ms target
    awk -v n="$1" -v t="$2" -v r="$3" -v f="$4" -v g="$5" 'BEGIN {
        printf "  %-24s %9.1f ms   %-12s %8.1f ms   ratio %5.2f   (target %s)\n", n, t, r, f, (f > 0 ? t / f : 0), g }'
}
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
# The milliseconds until the first byte of a command's output reaches the pipe.
first_byte_ms() {
    local best= t0 t1 us i
    for ((i = 0; i < runs; i++)); do
        t0=$(now_ns)
        t1=$( ("$@" 2>/dev/null || true) | (head -c 1 >/dev/null; now_ns))
        us=$(((t1 - t0) / 1000))
        if [[ -z $best || $us -lt $best ]]; then best=$us; fi
    done
    awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }'
}

catalogue_text "${BENCH_RECORDS:-32767}" >HTMLS.Txt
# Projects 0 to 99, so that every essay's project link names a project and a
# sound catalogue is checked (the million repeats each name 31 times).
awk 'BEGIN { for (i = 0; i < 100; i++) printf "%2d %-30s\r\n", i, sprintf("Project %02d", i) }' >Projects.Txt
printf 'Enter F4 F2 Enter Enter F5 F2 Enter Enter Esc\n' >import.keys
"$yastor" --keys import.keys "$work" >/dev/null
mv HTMLS.ZKB small.zkb
for ((i = 0; i < 31; i++)); do cat small.zkb; done >large.zkb

echo "yastor: $yastor   runs: $runs"
for file in small.zkb large.zkb; do
    records=$(($(stat -c %s $file) / 152))
    echo "$records essays ($(($(stat -c %s $file) / 1048576)) MiB)"
    cat_ms=$(best_ms sh -c "cat $file >cat.out")
    export_ms=$(best_ms sh -c "'$yastor' export $file - >export.out")
    report "export -" "$export_ms" "cat" "$cat_ms" "3x"
    report "  its first byte" "$(first_byte_ms "$yastor" export $file -)" "its end" "$export_ms" "< 1"
    # Each listing beside cat of the very bytes it wrote.
    for format in tsv:3x json:4x; do
        "$yastor" list --format ${format%:*} $file >list.${format%:*}
        report "list --format ${format%:*}" \
            "$(best_ms sh -c "'$yastor' list --format ${format%:*} $file >list.${format%:*}")" \
            "cat listing" "$(best_ms sh -c "cat list.${format%:*} >cat.out")" "${format#*:}"
    done
    report "check" "$(best_ms sh -c "'$yastor' check $file >check.out || true")" "cat" "$cat_ms" "3x"
    if [[ $file == small.zkb ]]; then
        import_ms=$(best_ms "$yastor" import --format json list.json imported.zkb)
        report "import --format json" "$import_ms" "cat listing" \
            "$(best_ms sh -c 'cat list.json >cat.out')" "3x"
    fi
    printf '  peak memory (KiB): export - %s, list %s, list --format json %s, check %s\n' \
        "$(peak_kb "$yastor" export $file -)" "$(peak_kb "$yastor" list $file)" \
        "$(peak_kb "$yastor" list --format json $file)" "$(peak_kb sh -c "'$yastor' check $file || true")"
done
