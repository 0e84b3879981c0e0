#!/usr/bin/env bash
# zelvo-demo-instrument --help (and -h) prints its usage on standard output and ends with status 0
# at once, without starting the instrument.
set -euo pipefail
program=$1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for option in --help -h; do
    status=0
    stderr=$(mktemp)
    stdout=$(timeout 10 "$program" "$option" 2>"$stderr") || status=$?
    errors=$(cat "$stderr")
    rm -f "$stderr"
    [ "$status" -eq 0 ] || fail "$option ended with status $status: $errors"
    [ -z "$errors" ] || fail "$option wrote to standard error: $errors"
    grep -q '^usage: zelvo-demo-instrument' <<<"$stdout" || fail "$option printed: $stdout"
done
echo "demo instrument: --help shows the usage"
