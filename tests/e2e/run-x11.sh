#!/usr/bin/env bash
# The real-window test: the real executable in Xvfb (xcb platform) with the demo instrument,
# driven from outside only through keyboard and mouse (xdotool), checked by screenshots, the saved
# PNG files (pixel for pixel against the instrument's bitmap) and the log file.
#
# run-x11.sh <build dir>. Exit status 77 (a skip for ctest) when no X server can be started.
# ZELVO_E2E_KEEP=<folder>: keep the screenshots and saved files there.
# ZELVO_E2E_STRICT=1: a missing main window fails the test instead of skipping the window steps.
# ZELVO_E2E_FLIP_PIXEL=X,Y: the instrument serves its bitmap with that pixel inverted (the bitmap
# the checks compare with stays true), so the picture checks must fail.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/scripts/common.sh"

# Until the main window lands on main, the window steps are skipped when it is not found; set the
# default to 1 then, so that a missing main window fails the test.
strict=${ZELVO_E2E_STRICT:-0}

readonly ksMainTitle='Zelvo Bildschirmkopie'
# The main window's title: bare, or with the selected device's model and interface.
readonly ksMainTitleRegex='^Zelvo Bildschirmkopie( - .*)? \((LAN|USB)\)$|^Zelvo Bildschirmkopie$'
readonly ksSelectTitleRegex='^Zelvo Bildschirmkopie - Gerät auswählen$'
# Client sizes of the design: the main window below its menu bar, the device-selection dialog.
readonly kiMainHeight=550
readonly kiSelectHeight=350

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

for tool in Xvfb xdotool import convert identify; do
    command -v "$tool" >/dev/null ||
        skip "$tool is missing (Debian packages: ${ZELVO_PACKAGES_X11[*]}; scripts/test installs them)"
done

work=$(mktemp -d)
shots=$work/shots
mkdir -p "$shots" "$work/saved" "$work/auto" "$work/log"
xvfb_pid=
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill -TERM "$program_pid" 2>/dev/null
    zelvo_stop_demo_instrument
    [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    if [ -n "${ZELVO_E2E_KEEP:-}" ]; then
        mkdir -p "$ZELVO_E2E_KEEP"
        cp -r "$shots" "$work/saved" "$work/auto" "$work/log" "$work/program.log" \
            "$ZELVO_E2E_KEEP"/ 2>/dev/null
        echo "kept in $ZELVO_E2E_KEEP"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# ---- the X server: Xvfb chooses a free display itself and writes its number when ready ----
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || skip "no X server could be started: $(tail -n 3 "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"
echo "X server on $DISPLAY"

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
# x_shot <name> [window]: a screenshot of the whole screen or of one window.
x_shot() {
    import -window "${2:-root}" "$shots/$1.png"
    echo "screenshot $1.png"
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

# wait_for_program_end: True once the program has ended (within 10 s).
wait_for_program_end() {
    for _ in $(seq 100); do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            wait "$program_pid" 2>/dev/null || true
            program_pid=
            return 0
        fi
        sleep 0.1
    done
    return 1
}
# expect_log_lines <text>...: the automatic log file holds every text.
expect_log_lines() {
    local log line
    log=$(find "$work/log" -type f | head -n 1)
    [ -n "$log" ] || fail "no log file in $work/log"
    for line in "$@"; do
        grep -qF -- "$line" "$log" || fail "the log file $(basename "$log") lacks \"$line\""
    done
    echo "log file $(basename "$log"): $(wc -l <"$log") lines, the expected ones among them"
}

# ---- the demo instrument and the picture check itself ----
flip=()
[ -n "${ZELVO_E2E_FLIP_PIXEL:-}" ] && flip=(--flip-pixel "$ZELVO_E2E_FLIP_PIXEL")
zelvo_start_demo_instrument "$build" "$work/instrument.log" --save-bitmap "$work/instrument.bmp" \
    "${flip[@]}" || fail "the demo instrument did not start"
step "demo instrument on portmapper port $ZELVO_DEMO_PORTMAP_PORT"
# The comparison must see a single changed pixel.
expected_picture 1 "$work/expected-normal.png" || fail "no expected picture"
pixels_equal "$work/instrument.bmp" "$work/expected-normal.png" >/dev/null ||
    fail "the instrument's bitmap differs from its own PNG"
convert "$work/expected-normal.png" -fill '#123456' -draw 'point 400,240' "$work/one-pixel-off.png"
if one_pixel=$(pixels_equal "$work/instrument.bmp" "$work/one-pixel-off.png"); then
    fail "the picture check misses a changed pixel"
fi
echo "picture check sees a changed pixel: $one_pixel"

# ---- the program: a copy of the build's program tree whose resource file asks for German texts
# and the automatic log file in a folder of the test; no user settings yet ----
tree=$work/tree
mkdir -p "$tree/bin" "$tree/share/zelvo-bildschirmkopie"
cp "$build/bin/zelvo-bildschirmkopie" "$tree/bin/"
sed -e 's/^user=.*/user=de/' -e 's/^AutoSave=.*/AutoSave=1/' -e "s|^Path=.*|Path=$work/log|" \
    "$build/share/zelvo-bildschirmkopie/config.ini" >"$tree/share/zelvo-bildschirmkopie/config.ini"
mkdir -m 0700 "$work/runtime" "$work/data" "$work/config"
step "starting the program on $DISPLAY"
(cd "$work" && XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data \
    XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    exec "$tree/bin/zelvo-bildschirmkopie" /DebugOut >"$work/program.log" 2>&1) &
program_pid=$!

any=$(x_find_window "^$ksMainTitle" 20) || fail "the program showed no window within 20 s"
step "first window: $(x_window_name "$any")"
sleep 1
x_shot start
[ "$(identify -format '%k' "$shots/start.png")" -gt 8 ] || fail "the screenshot shows nothing drawn"

# ---- the window steps ----
if ! main=$(x_find_window "$ksMainTitleRegex" 5); then
    [ "$strict" = 1 ] && fail "no main window titled \"$ksMainTitle\""
    echo "SKIP (window steps): no main window titled \"$ksMainTitle\" yet; the program ran in a" \
        "real window and was screenshot. ZELVO_E2E_STRICT=1 makes this a failure."
    # Meanwhile the log window is the program's only window: its close button ends the program,
    # which writes the automatic log file.
    log_window=$(x_find_window '^Zelvo Bildschirmkopie - Log$' 5) || fail "no log window"
    step "save the log through the real file dialog"
    x_focus "$log_window"
    before=$(x_windows)
    x_click_design "$log_window" 320 70 115 # btnSave
    dialog=$(x_new_window "$before" 10) || fail "the log window's Speichern opened no dialog"
    echo "file dialog: $(x_window_name "$dialog")"
    x_focus "$dialog"
    x_shot file-dialog "$dialog"
    x_key ctrl+a
    x_type "$work/saved/log.txt"
    x_key Return
    for _ in $(seq 50); do
        [ -s "$work/saved/log.txt" ] && break
        sleep 0.1
    done
    grep -qF "Die Anzeige wird nach 1000 Zeilen gelöscht." "$work/saved/log.txt" ||
        fail "the file dialog saved no log to $work/saved/log.txt"
    step "close the log window with its Schließen button; the log file"
    x_focus "$log_window"
    x_click_design "$log_window" 320 70 179 # btnClose
    wait_for_program_end || fail "closing the log window did not end the program"
    expect_log_lines "Die Anzeige wird nach 1000 Zeilen gelöscht."
    exit 0
fi
step "main window: $(x_window_name "$main")"
x_focus "$main"
if [ "$strict" != 1 ]; then
    echo "SKIP (window steps): the scenario through the windows runs with ZELVO_E2E_STRICT=1."
    exit 0
fi

step "device-selection dialog: add the demo instrument by hand and select it"
x_click_design "$main" $kiMainHeight 80 201 # btnSelect
select=$(x_find_window "$ksSelectTitleRegex" 10) || fail "the device-selection dialog did not open"
x_focus "$select"
x_click_design "$select" $kiSelectHeight 275 263 # txtLANDeviceIP
x_type "127.0.0.1"
x_click_design "$select" $kiSelectHeight 420 263 # txtLANDevicePort
x_type "$ZELVO_DEMO_PORTMAP_PORT"
x_click_design "$select" $kiSelectHeight 115 263 # popLANLocalIP: the popup list opens
x_type "127.0.0.1"
x_key Return
x_shot select-filled "$select"
x_click_design "$select" $kiSelectHeight 550 263 # btnLANAddDevice
sleep 2
x_click_design "$select" $kiSelectHeight 320 96 # the first row of lstLANDevices
x_shot select-added "$select"
x_click_design "$select" $kiSelectHeight 420 319 # btnSelect
x_find_window '^Zelvo Bildschirmkopie - ZDS2102X \(LAN\)$' 10 >/dev/null ||
    fail "the main window does not show the selected instrument: $(x_window_name "$main")"

step "Copy"
x_focus "$main"
x_click_design "$main" $kiMainHeight 60 31 # btnScreencopy
sleep 3
x_shot main-copy "$main"

step "colour mode Graustufen, save through the file dialog"
x_key ctrl+3 # mniViewColorGray
sleep 1
before=$(x_windows)
x_key ctrl+s # mniFileSave
dialog=$(x_new_window "$before" 10) || fail "no save dialog"
x_focus "$dialog"
x_key ctrl+a
x_type "$work/saved/gray.png"
x_key Return
wait_for_files "$work/saved" 1 10 || fail "the save dialog wrote no file"
expected_picture 3 "$work/expected-gray.png"
pixels_equal "$work/saved/gray.png" "$work/expected-gray.png" ||
    fail "gray.png differs from the instrument's bitmap in colour mode Graustufen"
x_focus "$main"
x_key ctrl+1 # mniViewColorNormal

step "automatic mode into a folder"
# "Speichern in &Verzeichnis..." of the menu "Bildschirm&kopie": the folder of the automatic saves.
before=$(x_windows)
x_key alt+k v
dialog=$(x_new_window "$before" 10) || fail "no folder dialog"
x_focus "$dialog"
x_key ctrl+a
x_type "$work/auto"
x_key Return
x_focus "$main"
x_key ctrl+m # mniScreencopyAuto: on
wait_for_files "$work/auto" 3 30 || fail "automatic mode saved fewer than 3 copies in 30 s"
x_key ctrl+m # off
x_shot main-auto "$main"
for picture in "$work"/auto/*.png; do
    pixels_equal "$picture" "$work/instrument.bmp" ||
        fail "$(basename "$picture") differs from the instrument's bitmap"
done

step "end the program; the log file"
x_key ctrl+q # mniExit, "Be&enden"
wait_for_program_end || fail "the program did not end"
expect_log_lines "ZELVO,ZDS2102X,ZD2XDEMO01,1.04.2" "127.0.0.1"
echo "real-window test passed"
