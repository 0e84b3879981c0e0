# Shared pieces of the real-window tests (run-x11.sh, run-x11-keyboard.sh), sourced after the
# script has set build (the build dir); x11_work makes work (the test's own folder) and shots (the
# screenshot folder); program_pid names the running program.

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

# x11_work <kept>...: makes work and shots and removes them on every exit, after stopping the
# program, the demo instrument and the X server; with ZELVO_E2E_KEEP=<folder> the screenshots and
# the files or folders of work named by kept (names or patterns) are copied there first.
x11_work() {
    work=$(mktemp -d)
    shots=$work/shots
    mkdir -p "$shots"
    xvfb_pid=
    program_pid=
    x11_kept=("$@")
    trap x11_cleanup EXIT
}
# A failing step here (a process already gone) must not replace the exit status, such as a
# skip's 77.
x11_cleanup() {
    set +e
    [ -n "$program_pid" ] && kill -TERM "$program_pid" 2>/dev/null
    zelvo_stop_demo_instrument
    [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    if [ -n "${ZELVO_E2E_KEEP:-}" ]; then
        local kept=() name
        for name in "${x11_kept[@]}"; do
            kept+=("$work"/$name) # a pattern such as *.log names every match
        done
        mkdir -p "$ZELVO_E2E_KEEP"
        cp -r "$shots" "${kept[@]}" "$ZELVO_E2E_KEEP"/ 2>/dev/null
        echo "kept in $ZELVO_E2E_KEEP"
    fi
    rm -rf "$work"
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

# x11_program_tree <tree> <sed argument>...: a copy of the build's program in <tree>, beside the
# build's resource file edited by the sed arguments.
x11_program_tree() {
    local tree=$1
    shift
    mkdir -p "$tree/bin" "$tree/share/zelvo-bildschirmkopie"
    cp "$build/bin/zelvo-bildschirmkopie" "$tree/bin/"
    sed "$@" "$build/share/zelvo-bildschirmkopie/config.ini" \
        >"$tree/share/zelvo-bildschirmkopie/config.ini"
}
# x11_start_program <tree> <suffix>: the program of the tree on the X server with the private
# folders runtime<suffix>, data<suffix> and config<suffix> of work (made when missing), its
# output in program.log; sets program_pid.
x11_start_program() {
    local tree=$1 suffix=$2
    mkdir -p -m 0700 "$work/runtime$suffix" "$work/data$suffix" "$work/config$suffix"
    (cd "$work" && XDG_RUNTIME_DIR=$work/runtime$suffix XDG_DATA_HOME=$work/data$suffix \
        XDG_CONFIG_HOME=$work/config$suffix QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
        exec "$tree/bin/zelvo-bildschirmkopie" /DebugOut >"$work/program.log" 2>&1) &
    program_pid=$!
}

# ---- helpers: only keyboard and mouse reach the program ----

# x_poll <seconds> <command>...: the first line the command prints, tried every 0.1 s until it
# prints one within that time.
x_poll() {
    local tenths=$(($1 * 10)) line
    shift
    for _ in $(seq "$tenths"); do
        line=$("$@" | head -n 1) || true
        [ -n "$line" ] && {
            echo "$line"
            return 0
        }
        sleep 0.1
    done
    return 1
}
# x_find_window <name regex> [seconds]: the id of the first visible window whose name matches.
x_find_window() { x_poll "${2:-10}" xdotool search --onlyvisible --name "$1" 2>/dev/null; }
x_window_name() { xdotool getwindowname "$1"; }
# x_windows: the ids of all visible windows, one a line.
x_windows() { xdotool search --onlyvisible --name '.*' 2>/dev/null | sort || true; }
# x_new_window <ids before> [seconds]: the id of a visible window not among the ids before (a
# dialog whose title the test need not know).
x_new_window() { x_poll "${2:-10}" x_windows_not_in "$1"; }
x_windows_not_in() { comm -13 <(echo "$1") <(x_windows); }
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

# served_copies <instrument log>: how many screen copies the instrument served, from the line it
# writes when it stops.
served_copies() { sed -n 's/^received \([0-9]*\) x :DISP:DATA?.*/\1/p' "$1"; }
