#!/usr/bin/env bash
# The modern road map by author beside the classic one, at the cap of 32,767
# essays (the road-map benchmark's catalogue: escapes in every text, every
# essay's file present under a name in another case), in one run:
#   the page's size                           target under 4 MB
#   writing it, whole process                 target no slower than the classic page
#   its load event in headless Chromium       target earlier than the classic page's
#   a keystroke in its filter, from the input event to the next animation
#   frame (performance.now() in the page)     target under 100 ms
# Each time is the best of several runs; the keystrokes are their worst.
#   bench/modern_bench.sh [path/to/yastor] [runs]
set -euo pipefail
runs=${2:-5}
records=32767

source "$(dirname "$0")/lib.sh"
bench_start "${1:-}"

escaped_catalogue_text "$records" >HTMLS.Txt
awk 'BEGIN { for (i = 0; i < 100; i++) printf "%2d %-30s\r\n", i, sprintf("Project %02d", i) }' >Projects.Txt
printf 'Enter F4 F2 Enter Enter F5 F2 Enter Enter Esc\n' >import.keys
"$yastor" --keys import.keys "$work" >/dev/null
for ((i = 1; i <= records; i++)); do printf -v f 'ESSAY%05d.HTM' "$i"; : >"$f"; done

echo "yastor: $yastor   runs: $runs   essays: $records (files present, names in other case)"
classic_ms=$(best_ms "$yastor" roadmap --by author)
modern_ms=$(best_ms "$yastor" roadmap --modern --by author)
size=$(stat -c %s 2Yastor.html)
classic_size=$(stat -c %s 2Yastor.HTM)
awk -v m="$modern_ms" -v c="$classic_ms" 'BEGIN {
    printf "%-28s %9.1f ms   classic %7.1f ms   ratio %5.2f   (target <= 1)\n",
        "write the page by author", m, c, (c > 0 ? m / c : 0) }'
awk -v s="$size" -v c="$classic_size" 'BEGIN {
    printf "%-28s %9.2f MB   classic %7.2f MB   ratio %5.2f   (target < 4,000,000 bytes)\n",
        "page size", s / 1e6, c / 1e6, (c > 0 ? s / c : 0) }'

if [[ ! -d $root/tests/pages/node_modules/puppeteer-core ]]; then
  echo "  (no browser figures: scripts/ensure-deps test installs tests/pages/node_modules)"
  exit 0
fi
node "$root/bench/pages_load.cjs" --runs 3 --filter "mül 42" 2Yastor.HTM 2Yastor.html >load.txt
classic_load=$(awk '$1 == "2Yastor.HTM" && $2 == "load" { print $3 }' load.txt)
modern_load=$(awk '$1 == "2Yastor.html" && $2 == "load" { print $3 }' load.txt)
awk -v m="$modern_load" -v c="$classic_load" 'BEGIN {
    printf "%-28s %9.1f ms   classic %7.1f ms   ratio %5.2f   (target < 1)\n",
        "load event in Chromium", m, c, (c > 0 ? m / c : 0) }'
awk '$1 == "2Yastor.html" && $2 == "keystroke" {
    printf "%-28s %9.1f ms   median  %7.1f ms   keys %5d   (target < 100 ms)\n",
        "filter keystroke, worst", $4, $6, $8 }' load.txt
