#!/bin/bash
# cmake --install puts the bash completion where bash-completion looks for
# it (share/bash-completion/completions/yastor); a bash started here sources
# it and drives what `complete` registered, with the words as bash splits a
# command line, and checks what it offers: the commands, each command's
# options as its --help names them, the values of --by and --format (also
# after --opt=), the listing's columns after --fields, file names.
#   completion_test.sh CMAKE BUILD_DIR
set -eu
cmake=$1 build=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/yastor-completion.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
script=$prefix/share/bash-completion/completions/yastor
[ -f "$script" ] || { echo "completion_test: no $script" >&2; exit 1; }
mkdir "$prefix/work" "$prefix/work/Essays" && touch "$prefix/work/HTMLS.ZKB" "$prefix/work/Notes.txt"
cd "$prefix/work"

PATH=$prefix/bin:$PATH bash --norc --noprofile -s "$script" <<'TESTS'
set -u
source "$1"
function=$(complete -p yastor | sed -n 's/.*-F \([^ ]*\) yastor$/\1/p')
[ -n "$function" ] || { echo "completion_test: complete -p yastor registers no function" >&2; exit 1; }
failures=0
# offers WORDS... : EXPECTED...: the words of the line up to the cursor (the
# last one is being completed); EXPECTED, in any order, is what is offered.
offers() {
    local words=() expected
    while [ "$1" != : ]; do words+=("$1"); shift; done
    shift
    expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ' | sed 's/ $//')
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE="${words[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" yastor "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$expected" ]; then
        echo "completion_test: '${words[*]}' offers '$got', not '$expected'" >&2
        failures=$((failures + 1))
    fi
}
commands=$(yastor --help | sed -n 's/.*without the screens, on host paths: //p' | tr ' ' '\n' | sort | tr '\n' ' ')
offers yastor '' : $commands Essays
offers yastor li : list
offers yastor --k : --keys
offers yastor --keys N : Notes.txt
offers yastor sort --b : --by
offers yastor sort --by a : author
offers yastor sort --by = p : project
offers yastor roadmap --by '' : author name project topic
offers yastor list --format '' : json tsv
offers yastor list --format = j : json
offers yastor import --format '' : fixed json tsv
offers yastor list --fields File : FileName
offers yastor list --fields Record,Ma : Record,Marked
offers yastor list --projects --fields N : Name Number
offers yastor export H : HTMLS.ZKB
offers yastor check --project-file N : Notes.txt
# Every option a command's --help names is offered, and nothing else.
for command in $commands; do
    expected=$( (yastor "$command" --help | grep -E '^(usage:| +yastor | {6,}\[)' |
        grep -oE -- '--[a-z][a-z-]*' ; echo --help) | sort -u | tr '\n' ' ')
    offers yastor "$command" -- : $expected
done
exit $((failures > 0))
TESTS
echo "completion_test: the installed completion offers what the program takes"
