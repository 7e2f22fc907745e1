#!/bin/sh
# What a shell user expects of any command, checked on the program itself:
# -h and --opt=value, a mistyped command named with the nearest one, check's
# statuses, no file made in a missing directory, a failed write to standard
# output is a failure, a record file on standard input, an export straight to
# standard output (no temporary file) and into a FIFO.
#   conventions_test.sh PROGRAM
set -u
program=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/yastor-conventions.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
# expect STATUS STDERR-START COMMAND...: the status and how standard error begins.
expect() {
  status=$1 start=$2
  shift 2
  "$@" >out.txt 2>err.txt </dev/null
  got=$?
  if [ "$got" -ne "$status" ] || [ "$(head -c ${#start} err.txt)" != "$start" ]; then
    echo "conventions_test: '$*' gave status $got and '$(head -n 1 err.txt)'," \
      "not $status and '$start...'" >&2
    failures=$((failures + 1))
  fi
}
"$program" retrieve . >/dev/null 2>&1 || true   # an empty catalogue, to list
printf 'x' >Junk.ZKB
mkdir Essays

expect 2 "yastor: lsit is not a command (did you mean yastor list?)" "$program" lsit
expect 2 "yastor: roadmpa is not a command (did you mean yastor roadmap?)" "$program" roadmpa
expect 2 "yastor: needs a full-screen terminal" "$program" Essays
expect 2 "yastor: needs a full-screen terminal" "$program" ./no-such-dir
expect 0 "" "$program" list -h
expect 0 "" "$program" sort -h
expect 2 "yastor list: unknown format x" "$program" list --format=x
expect 1 "yastor roadmap: no/x.htm: no directory no/" "$program" roadmap --by name Junk.ZKB no/x.htm
expect 1 "yastor retrieve: no/H.ZKB: no directory no/" "$program" retrieve . no/H.ZKB
[ ! -e no ] || { echo "conventions_test: a missing directory was made" >&2; failures=$((failures + 1)); }
expect 1 "yastor: cannot write to standard output" sh -c "\"$program\" --help >/dev/full"
expect 1 "yastor: cannot write to standard output" sh -c "\"$program\" --version >/dev/full"
for command in export import sort roadmap retrieve list check; do
  expect 1 "yastor $command: cannot write to standard output" \
    sh -c "\"$program\" $command --help >/dev/full"
done
expect 1 "yastor retrieve: cannot write to standard output" sh -c "\"$program\" retrieve >/dev/full"
expect 1 "yastor list: cannot write to standard output" sh -c "\"$program\" list Junk.ZKB >/dev/full"
expect 1 "" "$program" check --projects Junk.ZKB
expect 2 "yastor check: Missing.ZKB: file not found" "$program" check Junk.ZKB Missing.ZKB
expect 0 "" sh -c "\"$program\" list - <Junk.ZKB"
expect 0 "" sh -c "TMPDIR=$dir/none \"$program\" export Junk.ZKB - >/dev/null"
# A FIFO is written as it is: its reader gets the text, no new version
# takes its place.
printf 'Marked\tNumber\tName\n\t7\tSeven\n' | "$program" import --projects --format tsv - P.ZKB
mkfifo text.fifo
timeout 20 cat text.fifo >from-fifo.txt &
expect 0 "" "$program" export --projects P.ZKB text.fifo
wait
[ -p text.fifo ] || { echo "conventions_test: the FIFO was replaced" >&2; failures=$((failures + 1)); }
[ "$(cat from-fifo.txt)" = "$("$program" export --projects P.ZKB -)" ] ||
  { echo "conventions_test: the FIFO's reader got '$(cat from-fifo.txt)'" >&2; failures=$((failures + 1)); }
# A record file on standard input for the commands that read one by name.
[ "$("$program" export --projects - - <P.ZKB)" = "$("$program" export --projects P.ZKB -)" ] ||
  { echo "conventions_test: export - - differs from export P.ZKB -" >&2; failures=$((failures + 1)); }
expect 0 "" sh -c "\"$program\" roadmap --by name - map.htm <Junk.ZKB"
[ -s map.htm ] || { echo "conventions_test: roadmap - wrote no page" >&2; failures=$((failures + 1)); }
exit $((failures > 0))
