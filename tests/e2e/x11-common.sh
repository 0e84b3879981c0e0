# Shared pieces of the real-window tests (run-x11.sh, run-x11-keyboard.sh), sourced after the
# script has set build (the build dir) and, before the X server starts, work (its own folder)
# and shots (the screenshot folder); program_pid names the running program.

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    [ -f "${work:-}/program.log" ] && tail -n 40 "$work/program.log" >&2
    exit 1
}
step() { echo "== $*"; }

# x11_require_tools: skips without Xvfb, fails without the other tools.
x11_require_tools() {
    command -v Xvfb >/dev/null ||
        skip "no X server can be started: Xvfb is missing (Debian package xvfb)"
    for tool in xdotool import convert identify; do
        command -v "$tool" >/dev/null ||
            fail "$tool is missing (Debian packages: ${ZELVO_PACKAGES_X11[*]}; scripts/test" \
                "installs them)"
    done
}

# x11_start_server: Xvfb on a display it chooses itself; sets xvfb_pid and exports DISPLAY.
x11_start_server() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$work/display" ] || skip "no X server could be started: $(tail -n 3 "$work/xvfb.log")"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
    echo "X server on $DISPLAY"
}

# ---- helpers: only keyboard and mouse reach the program ----

# x_find_window <name regex> [seconds]: the id of the first visible window whose name matches.
x_find_window() {
    local regex=$1 tenths=$((${2:-10} * 10)) id
    for _ in $(seq "$tenths"); do
        id=$(xdotool search --onlyvisible --name "$regex" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && {
            echo "$id"
            return 0
        }
        sleep 0.1
    done
    return 1
}
x_window_name() { xdotool getwindowname "$1"; }
# x_windows: the ids of all visible windows, one a line.
x_windows() { xdotool search --onlyvisible --name '.*' 2>/dev/null | sort || true; }
# x_new_window <ids before> [seconds]: the id of a visible window not among the ids before (a
# dialog whose title the test need not know).
x_new_window() {
    local before=$1 tenths=$((${2:-10} * 10)) id
    for _ in $(seq "$tenths"); do
        id=$(comm -13 <(echo "$before") <(x_windows) | head -n 1)
        [ -n "$id" ] && {
            echo "$id"
            return 0
        }
        sleep 0.1
    done
    return 1
}
# There is no window manager: focus and raise the window directly.
x_focus() {
    xdotool windowraise "$1" windowfocus --sync "$1"
    sleep 0.2
}
x_type() { xdotool type --delay 30 -- "$1"; }
x_key() { xdotool key --delay 80 "$@"; }
# x_click <window> <x> <y>: a left click at window coordinates.
x_click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
}
# x_click_design <window> <client height of the design> <x> <y>: a click at design coordinates of
# the client area; whatever sits above it (a menu bar) is the window's height beyond the design's.
x_click_design() {
    local height
    height=$(xdotool getwindowgeometry --shell "$1" | sed -n 's/^HEIGHT=//p')
    x_click "$1" "$3" $(($4 + height - $2))
}
# x_menu <window> <menu index> <item key>: opens the menu bar's first menu with a click, walks
# right to the menu with that index, takes the screenshot menu-<index> and presses the item's
# mnemonic.
x_menu() {
    x_click "$1" 15 10
    local i
    for ((i = 0; i < $2; i++)); do
        x_key Right
    done
    sleep 0.3
    x_shot "menu-$2"
    x_key "$3"
    sleep 0.5
}
# x_shot <name> [window]: a screenshot of the whole screen or of one window.
x_shot() {
    import -window "${2:-root}" "$shots/$1.png"
    echo "screenshot $1.png"
}
# x_wait_drawn <window> <client height of the design> <x> <y> <width> <height> <seconds>: True
# once that area of the client (design coordinates) shows more than two colours, that is, more
# than an empty background.
x_wait_drawn() {
    local height top
    for _ in $(seq $(($7 * 4))); do
        height=$(xdotool getwindowgeometry --shell "$1" | sed -n 's/^HEIGHT=//p')
        top=$(($4 + height - $2))
        [ "$(import -window "$1" -crop "$5x$6+$3+$top" +repage -format '%k' info:- 2>/dev/null ||
            echo 0)" -gt 2 ] && return 0
        sleep 0.25
    done
    return 1
}
# pixels_equal <picture> <picture>: same size, every pixel the same.
pixels_equal() { "$build/bin/zelvo-picture-check" compare "$1" "$2"; }
# expected_picture <colour mode 1..6> <out.png>: the instrument's bitmap in that colour mode.
expected_picture() { "$build/bin/zelvo-picture-check" expect "$work/instrument.bmp" "$1" "$2"; }
# wait_for_files <folder> <count> <seconds>: True once the folder holds count PNG files.
wait_for_files() {
    for _ in $(seq $(($3 * 10))); do
        [ "$(find "$1" -maxdepth 1 -name '*.png' | wc -l)" -ge "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

# wait_for_program_end <seconds>: True once the program has ended within that time.
wait_for_program_end() {
    for _ in $(seq $(($1 * 10))); do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            wait "$program_pid" 2>/dev/null || true
            program_pid=
            return 0
        fi
        sleep 0.1
    done
    return 1
}
# expect_log_lines <text>...: the automatic log file holds every text; sets log_file.
expect_log_lines() {
    local line
    log_file=$(find "$work/log" -type f | head -n 1)
    [ -n "$log_file" ] || fail "no log file in $work/log"
    for line in "$@"; do
        grep -qF -- "$line" "$log_file" ||
            fail "the log file $(basename "$log_file") lacks \"$line\""
    done
    echo "log file $(basename "$log_file"): $(wc -l <"$log_file") lines, the expected ones" \
        "among them"
}
