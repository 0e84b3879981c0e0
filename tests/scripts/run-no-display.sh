#!/usr/bin/env bash
# Without a display the start scripts end at once with a message and a non-zero status (before
# installing or building anything); a platform the user asked for lets them go on.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for script in run demo "demo --usb"; do
    status=0
    # shellcheck disable=SC2086 # the option is its own word
    stderr=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        timeout 60 bash "$source_dir/scripts/"$script 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 1 ] || fail "scripts/$script without a display ended with status $status"
    grep -q "No display found" <<<"$stderr" ||
        fail "scripts/$script without a display said: $stderr"
done
(
    unset DISPLAY WAYLAND_DISPLAY
    source "$source_dir/scripts/common.sh"
    QT_QPA_PLATFORM=offscreen zelvo_require_display
    DISPLAY=:99 zelvo_require_display
    WAYLAND_DISPLAY=wayland-1 zelvo_require_display
) || fail "a display or a chosen platform was refused"
echo "no display: the scripts end with a message"
