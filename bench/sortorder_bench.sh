#!/usr/bin/env bash
# The sort's order does not depend on how many pages it holds: every key,
# every size from 1 to 1,000 and every multiple of a page's records less one,
# itself and plus one up to 32,767, sorted with the sort's ten pages alone and
# with the cache the program gives it, compared byte for byte (the test
# SortEngineTest.TheCacheNeverChangesTheOrder with YASTOR_SORT_ORDER_ALL=1;
# the test command runs a sample of the same sizes).
#   bench/sortorder_bench.sh [path/to/yastor]
# With BENCH_RECORDS set (the benchmarks' smoke run) only the sample runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
yastor=${1:-$root/build/yastor}
tests=$(dirname "$(realpath "$yastor")")/tests/sort/sort_tests
if [[ ! -x $tests ]]; then
    tests=$root/build/tests/sort/sort_tests
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DYASTOR_TESTS=ON >/dev/null
    cmake --build "$root/build" --target sort_tests >/dev/null
fi
[[ -z ${BENCH_RECORDS:-} ]] && export YASTOR_SORT_ORDER_ALL=1
start=$(date +%s%N)
if ! out=$("$tests" --gtest_filter='SortEngineTest.TheCacheNeverChangesTheOrder' 2>&1); then
    printf '%s\n' "$out" | tail -20
    echo "sort order: the cache changed the order" >&2
    exit 1
fi
end=$(date +%s%N)
printf 'sort order with and without the cache   identical on every key and size (%s)   %d ms\n' \
    "$([[ -n ${YASTOR_SORT_ORDER_ALL:-} ]] && echo whole set || echo sample)" $(((end - start) / 1000000))
