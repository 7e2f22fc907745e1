#!/usr/bin/env bash
# Start-up to the main menu and exit, whole process in batch mode, and its
# peak resident memory.  bench/startup_bench.sh [path/to/yastor]
set -euo pipefail
yastor=${1:-$(cd "$(dirname "$0")/.." && pwd)/build-release/yastor}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'Enter Esc\n' > "$dir/keys"
runs=${BENCH_RUNS:-200}
start=$(date +%s%N)
for _ in $(seq $runs); do "$yastor" --keys "$dir/keys" "$dir" >/dev/null; done
end=$(date +%s%N)
per=$(( (end - start) / runs / 1000 ))
rss=$(/usr/bin/time -f %M "$yastor" --keys "$dir/keys" "$dir" 2>&1 >/dev/null | tail -1)
printf 'startup+exit (batch)     %8d us per run   target < 20000 us   peak RSS %6d kB (target < 8192)\n' "$per" "$rss"
