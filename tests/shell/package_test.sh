#!/bin/sh
# The Debian package cpack makes from the build holds the program, the
# manual page and the completion; lintian finds no error in it; unpacked
# into a scratch root (dpkg -x) the program there runs and its page reads.
#   package_test.sh CPACK BUILD_DIR PROGRAM
set -eu
cpack=$1 build=$2 program=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/yastor-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/out/yastor_*.deb)
[ -f "$deb" ] || fail "cpack made no .deb"

command -v lintian >/dev/null || fail "lintian is missing (scripts/ensure-deps test installs it)"
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
! grep -q '^E:' "$scratch/lintian.log" || fail "lintian finds errors: $(grep '^E:' "$scratch/lintian.log")"

dpkg -x "$deb" "$scratch/root"
for file in usr/bin/yastor usr/share/man/man1/yastor.1.gz usr/share/bash-completion/completions/yastor \
  usr/share/doc/yastor/copyright; do
  [ -f "$scratch/root/$file" ] || fail "the package holds no /$file"
done
[ "$("$scratch/root/usr/bin/yastor" --version)" = "$("$program" --version)" ] ||
  fail "the packaged yastor --version says $("$scratch/root/usr/bin/yastor" --version)"
text=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$scratch/root/usr/share/man/man1/yastor.1.gz" 2>"$scratch/man.err") ||
  fail "man -l of the packaged page failed: $(cat "$scratch/man.err")"
[ ! -s "$scratch/man.err" ] || fail "man -l warns: $(cat "$scratch/man.err")"
printf '%s\n' "$text" | grep -q '^NAME' || fail "the packaged page has no NAME section"
echo "package_test: $(basename "$deb") passes lintian and runs from a scratch root"
