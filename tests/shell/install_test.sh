#!/bin/sh
# cmake --install puts the program in bin and its man page, compressed, in
# share/man/man1; the page renders without a warning, and names every option
# and command that --help names.
#   install_test.sh CMAKE BUILD_DIR PROGRAM
set -eu
cmake=$1 build=$2 program=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/yastor-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/yastor" ] || fail "no $prefix/bin/yastor"
[ -f "$prefix/share/man/man1/yastor.1.gz" ] || fail "no $prefix/share/man/man1/yastor.1.gz"
page=$prefix/yastor.1
gzip -dc "$prefix/share/man/man1/yastor.1.gz" >"$page"

if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
  [ -z "$warnings" ] || fail "groff warns: $warnings"
fi
if command -v man >/dev/null; then
  text=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$prefix/share/man/man1/yastor.1.gz" 2>"$prefix/man.err") ||
    fail "man -l failed: $(cat "$prefix/man.err")"
  [ ! -s "$prefix/man.err" ] || fail "man -l warns: $(cat "$prefix/man.err")"
  for section in NAME SYNOPSIS OPTIONS KEYS FILES "EXIT STATUS"; do
    printf '%s\n' "$text" | grep -q "^$section" || fail "no $section section"
  done
fi

# Every option of --help is in the page.
for option in $("$program" --help | grep -o -- '--[a-z]*' | sort -u); do
  escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
  grep -q -- "$escaped" "$page" || fail "$option is in --help but not in the man page"
done
# Every command --help names has its entry, which names every option the
# command's own --help names.
for command in $("$program" --help | sed -n 's/.*without the screens, on host paths: //p'); do
  grep -q "^\.B yastor $command " "$page" || fail "yastor $command is not in the man page"
  entry=$(grep "^\.B yastor $command " "$page")
  for option in $("$program" "$command" --help | grep -E '^(usage:| +yastor | {6,}\[)' | grep -oE -- '--[a-z-]+' | sort -u); do
    escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
    printf '%s\n' "$entry" | grep -q -- "$escaped" ||
      fail "yastor $command $option is in its --help but not in its man page entry"
  done
done
# The default files --help names are the ones the page names.
for file in $("$program" --help | sed -n '/^Files/,/^Exit/p' | grep -oE '[0-9A-Za-z]+\.(ZKB|Txt|HTM)'); do
  grep -q -- "$file" "$page" || fail "$file is in --help but not in the man page"
done
echo "install_test: bin/yastor and share/man/man1/yastor.1.gz installed, page clean"
