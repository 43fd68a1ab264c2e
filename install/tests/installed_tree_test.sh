#!/bin/sh
# The tree `cmake --install` lays out, installed to a scratch prefix: every program starts from
# bin/ and finds its libraries, nothing points back into the build, and a user who never ran
# Setup is set up on first use.
# Usage: installed_tree_test.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sonabrix-installed.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"

# A private home, as every test has.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_DATA_HOME="$scratch/home/.local/share" XDG_RUNTIME_DIR="$scratch/run"
export SONABRIX_PLATFORM_ROOT="$scratch/home/.config/sonabrix/platform" TMPDIR="$scratch"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

for p in sonabrix sonabrix-devsim sonabrix-mkdisc sonabrix-cd sonabrix-users sonabrix-headless \
         sonabrix-setup mv2enc mv2dec; do
    [ -e "$prefix/bin/$p" ] || continue
    "$prefix/bin/$p" --help >/dev/null 2>"$scratch/err" || fail "$p --help: $(cat "$scratch/err")"
done
[ -x "$prefix/bin/sonabrix" ] || fail "bin/sonabrix is missing"
[ -x "$prefix/bin/mv2enc" ] || fail "bin/mv2enc is missing"

# Run paths relative to each file; the build folder named nowhere.
if command -v readelf >/dev/null; then
    for f in "$prefix"/lib/sonabrix/*; do
        [ "$(head -c 4 "$f" | tail -c 3)" = "ELF" ] || continue
        runpath=$(readelf -d "$f" | sed -n 's/.*R.*PATH.*\[\(.*\)\]/\1/p')
        [ "$runpath" = '$ORIGIN' ] || fail "$(basename "$f") has run path '$runpath'"
    done
fi
for f in share/man/man1/sonabrix.1.gz share/man/man1/sonabrix-devsim.1.gz \
         share/man/man1/sonabrix-mkdisc.1.gz share/man/man1/mv2enc.1.gz \
         share/man/man1/mv2dec.1.gz share/bash-completion/completions/sonabrix; do
    [ -s "$prefix/$f" ] || fail "$f is missing"
done
for f in "$prefix"/share/man/man1/*.gz; do
    gzip -t "$f" || fail "$(basename "$f") is not a whole gzip file"
done
if [ -e "$prefix/lib/sonabrix/Sonabrix_Cn" ]; then
    for f in share/applications/sonabrix.desktop share/icons/hicolor/scalable/apps/sonabrix.svg \
             lib/sonabrix/Sonabrix_Cn.html; do
        [ -s "$prefix/$f" ] || fail "$f is missing"
    done
fi

# First use sets the user up (report on stderr, stdout left to the program), later uses not.
"$prefix/bin/sonabrix-users" list >"$scratch/out" 2>"$scratch/err" || fail "first use: $(cat "$scratch/err")"
grep -q "Sonabrix is installed in $HOME/.local/opt/sonabrix" "$scratch/err" ||
    fail "first use did not set up: $(cat "$scratch/err")"
grep -q "installed" "$scratch/out" && fail "Setup's report on stdout"
[ -f "$HOME/.local/opt/sonabrix/Sonabrix_Cn.cfg" ] || fail "no settings file"
[ ! -e "$HOME/.local/opt/sonabrix/sonabrix" ] || fail "program files copied into the user's folder"
"$prefix/bin/sonabrix-users" add Second >/dev/null 2>"$scratch/err" || fail "add: $(cat "$scratch/err")"
"$prefix/bin/sonabrix-users" list >"$scratch/out" 2>"$scratch/err" || fail "second use"
[ ! -s "$scratch/err" ] || fail "second use set up again: $(cat "$scratch/err")"
grep -q Second "$scratch/out" || fail "the added user is gone: $(cat "$scratch/out")"
echo "installed tree works"
