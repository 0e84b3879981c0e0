#!/usr/bin/env bash
# Configures <build dir> again, as the start scripts do on every run, and builds the program: with
# nothing changed, nothing may be compiled or linked.
set -euo pipefail
build=$1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --build "$build" --target zelvo-bildschirmkopie >/dev/null || fail "the program does not build"
# A later second than the last configure: a time taken at configure time would differ.
sleep 1
cmake "$build" >/dev/null || fail "configuring again failed"
output=$(cmake --build "$build" --target zelvo-bildschirmkopie) || fail "the program does not build"
steps=$(grep -E "Building|Linking" <<<"$output" || true)
[ -z "$steps" ] || fail "configuring again rebuilt:"$'\n'"$steps"
echo "configured again: nothing rebuilt"
