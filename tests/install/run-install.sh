#!/usr/bin/env bash
# Installs the build in <build dir> under a temporary prefix as the README says (stripped), checks
# the install tree, the desktop entry and the icon, and starts the installed program offscreen: it
# must still run after 3 s and end on SIGTERM.
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log" || {
    cat "$work/install.log" >&2
    fail "cmake --install failed"
}

program=$prefix/bin/zelvo-bildschirmkopie
rule=$prefix/lib/udev/rules.d/99-zelvo-usbtmc.rules
[ -x "$program" ] || fail "no executable $program"
cmp -s "$prefix/share/zelvo-bildschirmkopie/config.ini" "$source_dir/resources/config.ini" ||
    fail "share/zelvo-bildschirmkopie/config.ini differs from resources/config.ini"
vendor=$(sed -n 's/^VendorID=&[hH]0000\([0-9A-Fa-f]\{4\}\)$/\1/p' "$source_dir/resources/config.ini" |
    tr 'A-F' 'a-f')
grep -q "ATTRS{idVendor}==\"$vendor\", GROUP=\"plugdev\", MODE=\"0660\"" "$rule" ||
    fail "the udev rule $rule does not give plugdev the vendor's devices"
# Exactly these files: no test peer, demo program or library comes along.
expected="bin/zelvo-bildschirmkopie
lib/udev/rules.d/99-zelvo-usbtmc.rules
share/applications/zelvo-bildschirmkopie.desktop
share/icons/hicolor/scalable/apps/zelvo-bildschirmkopie.svg
share/zelvo-bildschirmkopie/config.ini"
actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "install tree holds:"$'\n'"$actual"
# The program without symbols or debug information.
sections=$(readelf -S -W "$program")
! grep -qE '\.(symtab|debug_[a-z]+) ' <<<"$sections" || fail "the installed program is not stripped"
# A valid desktop entry in the three languages, naming the installed program and icon.
entry=$prefix/share/applications/zelvo-bildschirmkopie.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
for key in Name Comment; do
    for language in de en fr; do
        grep -q "^$key\[$language\]=." "$entry" || fail "$entry has no $key[$language]"
    done
done
grep -qx "Exec=$(basename "$program")" "$entry" || fail "$entry does not start the installed program"
grep -qx "Categories=Utility;" "$entry" || fail "$entry is not in the category Utility"
grep -qx "Icon=zelvo-bildschirmkopie" "$entry" || fail "$entry does not name the installed icon"
grep -q "<svg " "$prefix/share/icons/hicolor/scalable/apps/zelvo-bildschirmkopie.svg" ||
    fail "the icon is not an SVG picture"

# The installed program on its own: private data and runtime folders, no display.
mkdir -m 0700 "$work/runtime" "$work/data"
XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS=detect_leaks=0 "$program" /DebugOut 2>"$work/stderr.log" &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    cat "$work/stderr.log" >&2
    fail "the installed program ended by itself within 3 s (exit status $status)"
fi
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 143 ] || fail "exit status $status after SIGTERM"
grep -q "Zelvo Bildschirmkopie gestartet" "$work/stderr.log" || {
    cat "$work/stderr.log" >&2
    fail "the installed program did not report its start"
}
echo "install tree and installed program fine"
