#!/usr/bin/env bash
# tests/launcher/install_test.sh BUILD_DIR — `cmake --install` into a temporary prefix, then
# the installed kav run from another folder: it finds the programs it runs relative to
# itself (PREFIX/libexec/kav), views, makes a thumbnail byte for byte as the build's kav
# does, prints picture facts and runs the whole system headless to a confirmed Quit; the
# manual page is installed where man finds it.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/kav-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || fail "cmake --install failed"
[ -x "$prefix/bin/kav" ] || fail "no bin/kav"
for program in kav-window kavenv kavbatch tif gif jpeg pcx; do
  [ -x "$prefix/libexec/kav/$program" ] || fail "no libexec/kav/$program"
  [ ! -e "$prefix/bin/$program" ] || fail "$program is in bin"
done
[ -f "$prefix/share/man/man1/kav.1" ] || fail "no share/man/man1/kav.1"

mkdir "$work/elsewhere" "$work/elsewhere/pics"
cd "$work/elsewhere"
cp "$build/demo/wheel.gif" "$build/demo/sunset.tif" pics/
kav="$prefix/bin/kav"

"$kav" --version | grep -Eq '^kav [0-9]+\.[0-9]+\.[0-9]+ \(commit [^)]+\)$' || fail "--version"
"$kav" view --thumb pics/wheel.gif || fail "kav view --thumb exited with $?"
cmp -s pics/wheel.gft "$build/demo/wheel.gft" || fail "the thumbnail differs from the build's"
"$kav" info pics/sunset.tif | grep -q '^  Image Width        400$' || fail "kav info"
rm pics/wheel.gft
"$kav" thumbs --jobs 2 pics | grep -q '^2 made, 0 up to date, 0 refused$' || fail "kav thumbs"
printf 'click 560 430\nwait 5 ticks\nkey Enter\nwait 5 ticks\nkey Y\n' > quit.txt
"$kav" --headless --script quit.txt --out out pics || fail "the system did not end with Quit"
grep -q '^kavenv ' out/chain.log || fail "no kavenv run in the chain log"

# The manual page: man reads it from the prefix without a warning.
MANPATH="$prefix/share/man" man -w kav | grep -q "^$prefix/share/man/man1/kav.1" ||
  fail "man does not find kav.1"
warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/kav.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings: $warnings"
echo "installed and ran from $prefix"
