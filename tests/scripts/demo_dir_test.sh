#!/usr/bin/env bash
# run-demo's scratch directory on real directories: a directory run-demo made
# is replaced by a fresh copy of demo/; a missing or empty one is made into
# one; anything else is refused with a message and left exactly as it was.
#   tests/scripts/demo_dir_test.sh   (from ctest; needs no build)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/yastor-demo-dir-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# is_fresh_copy DIR: DIR holds the demo catalogue and the marker, nothing else.
is_fresh_copy() {
  local want have
  want=$(cd "$root/demo" && ls -A | grep -vx 'make-catalogue\|make-catalogue.keys'; echo .yastor-demo)
  have=$(ls -A "$1")
  [ "$(sort <<<"$want")" = "$(sort <<<"$have")" ] && cmp -s "$root/demo/HTMLS.ZKB" "$1/HTMLS.ZKB"
}

# accepted NAME DIR: scripts/demo-dir makes DIR a fresh copy.
accepted() {
  if ! "$root/scripts/demo-dir" "$2" 2>"$work/err"; then
    fail "$1: refused: $(cat "$work/err")"
  elif ! is_fresh_copy "$2"; then
    fail "$1: not a fresh copy: $(ls -A "$2" | tr '\n' ' ')"
  fi
}

# refused NAME COMMAND...: the command fails, says why on standard error, and
# the tree under $work/own is unchanged.
refused() {
  local name=$1 before after
  shift
  before=$(cd "$work/own" && find . -printf '%y %p %s %l\n' | sort; md5sum keep.txt)
  if "$@" >/dev/null 2>"$work/err"; then
    fail "$name: not refused"
  elif ! grep -q "left alone" "$work/err"; then
    fail "$name: no message (standard error: $(cat "$work/err"))"
  fi
  after=$(cd "$work/own" && find . -printf '%y %p %s %l\n' | sort; md5sum keep.txt)
  [ "$before" = "$after" ] || fail "$name: the user's files changed"
}

# Made, then made again: what was added to it since is gone.
accepted "missing directory" "$work/demo"
echo extra >"$work/demo/EXTRA.TXT"
accepted "directory made by run-demo" "$work/demo"
mkdir "$work/empty"
accepted "empty directory" "$work/empty"

# Files of the user's own, as a directory, a plain file and behind a link.
mkdir -p "$work/own/sub"
echo "my essay" >"$work/own/keep.txt"
echo "notes" >"$work/own/sub/notes.txt"
ln -s "$work/own" "$work/own/link-to-own"
refused "directory of the user's own" "$root/scripts/demo-dir" "$work/own"
refused "plain file" "$root/scripts/demo-dir" "$work/own/keep.txt"
refused "symbolic link to a directory" "$root/scripts/demo-dir" "$work/own/link-to-own"
# A marker that is itself a link is no marker.
ln -s "$work/demo/.yastor-demo" "$work/own/sub/.yastor-demo"
refused "linked marker" "$root/scripts/demo-dir" "$work/own/sub"
rm "$work/own/sub/.yastor-demo"
# run-demo itself refuses before it builds or starts anything. It runs from a
# copy of its tree whose dependency step stops it, so it can never build here.
mkdir -p "$work/tree/scripts"
cp "$root/run-demo" "$work/tree/"
cp "$root/scripts/demo-dir" "$work/tree/scripts/"
ln -s "$root/demo" "$work/tree/demo"
printf '#!/bin/sh\necho "run-demo went on to build" >&2\nexit 3\n' >"$work/tree/scripts/ensure-deps"
chmod +x "$work/tree/scripts/ensure-deps"
refused "run-demo" env YASTOR_DEMO_DIR="$work/own" "$work/tree/run-demo"

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "demo-dir: all cases pass"
