# Shared by the benchmark scripts: finds (or builds) the program, makes a
# scratch directory that is removed on exit, and times commands.
#   source "$(dirname "$0")/lib.sh"; bench_start "${1:-}"
# sets $root, $yastor (absolute) and $work (the current directory afterwards).

bench_start() {
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    yastor=${1:-$root/build/yastor}
    [[ -d $yastor ]] && yastor=$yastor/yastor
    if [[ ! -x $yastor ]]; then
        cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build "$root/build" --target yastor >/dev/null
        yastor=$root/build/yastor
    fi
    yastor=$(realpath "$yastor")
    work=$(mktemp -d "${TMPDIR:-/tmp}/yastor-bench-XXXXXX")
    trap 'rm -rf "$work"' EXIT
    cd "$work"
}

now_ns() { date +%s%N; }

# best_ms COMMAND...: the shortest wall time of $runs runs, in milliseconds
# with ${BEST_DECIMALS:-1} decimals; $BEFORE_EACH runs untimed before each.
best_ms() {
    local best= t0 t1 us i
    for ((i = 0; i < runs; i++)); do
        [[ -n ${BEFORE_EACH:-} ]] && eval "$BEFORE_EACH"
        t0=$(now_ns)
        if ! "$@" >/dev/null; then
            echo "failed: $*" >&2
            exit 1
        fi
        t1=$(now_ns)
        us=$(((t1 - t0) / 1000))
        if [[ -z $best || $us -lt $best ]]; then best=$us; fi
    done
    awk -v us="$best" -v d="${BEST_DECIMALS:-1}" 'BEGIN { printf "%.*f", d, us / 1000 }'
}

# catalogue_text N: N essays as fixed-column text lines (150 characters and
# CR LF), distinct names, 500 authors, project links 0 to 99.
catalogue_text() {
    awk -v n="$1" 'BEGIN {
        for (i = 1; i <= n; i++) {
            printf "%-35s %-20s %-50s %2d %1d %1d %-35s\r\n",
                sprintf("ESSAY%05d.HTM", i), sprintf("Author %03d", (i * 7919) % 500),
                sprintf("Topic %05d of the catalogue", (i * 104729) % 30011),
                i % 100, i % 4, (i * 3) % 4, sprintf("target%05d.htm", i)
        }
    }'
}

# escaped_catalogue_text N: N essays as fixed-column text lines whose texts
# are full of what a page escapes (&, <, >, ", and \201 u with diaeresis and
# \202 e with acute in code page 437), names in lower case, 500 authors.
escaped_catalogue_text() {
    awk -v n="$1" 'BEGIN {
        for (i = 1; i <= n; i++) {
            name = sprintf("essay%05d.htm", i)
            author = sprintf("M\201ller & Co %03d", (i * 7919) % 500)
            topic = sprintf("Calc <v2> \"caf\202\" %05d", (i * 104729) % 30011)
            rest = sprintf("%2d %1d %1d %-35s", i % 100, i % 4, (i * 3) % 4, "")
            printf "%-35s %-20s %-50s %s\r\n", name, author, topic, rest
        }
    }'
}

# alternate_ms SETUP_A COMMAND_A SETUP_B COMMAND_B: runs A and B in turn,
# $runs times each (each SETUP untimed, just before its command, through
# eval), so both meet the same load; prints "medianA medianB" in milliseconds.
# The clock is bash's own, read without starting a process.
alternate_ms() {
    local a=() b=() t0 t1 i
    for ((i = 0; i < runs; i++)); do
        eval "$1"
        t0=${EPOCHREALTIME/./}
        eval "$2" >/dev/null || { echo "failed: $2" >&2; exit 1; }
        t1=${EPOCHREALTIME/./}
        a+=($((t1 - t0)))
        eval "$3"
        t0=${EPOCHREALTIME/./}
        eval "$4" >/dev/null || { echo "failed: $4" >&2; exit 1; }
        t1=${EPOCHREALTIME/./}
        b+=($((t1 - t0)))
    done
    local ma mb
    ma=$(printf '%s\n' "${a[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
    mb=$(printf '%s\n' "${b[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
    awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.1f %.1f\n", a / 1000, b / 1000 }'
}
