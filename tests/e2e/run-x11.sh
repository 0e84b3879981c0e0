#!/usr/bin/env bash
# The real-window test: the real executable in Xvfb (xcb platform) with the demo instrument,
# driven from outside only through keyboard and mouse (xdotool), checked by screenshots, the saved
# PNG files (pixel for pixel against the instrument's bitmap) and the log file.
#
# run-x11.sh <build dir>. Exit status 77 (a skip for ctest) when no X server can be started.
# ZELVO_E2E_KEEP=<folder>: keep the screenshots and saved files there.
# ZELVO_E2E_FLIP_PIXEL=X,Y: the instrument serves its bitmap with that pixel inverted (the bitmap
# the checks compare with stays true), so the picture checks must fail.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/scripts/common.sh"

readonly ksMainTitle='Zelvo Bildschirmkopie'
# The main window's title: bare, or with the selected device's model and interface.
readonly ksMainTitleRegex='^Zelvo Bildschirmkopie( - .*)? \((LAN|USB)\)$|^Zelvo Bildschirmkopie$'
readonly ksSelectTitleRegex='^Zelvo Bildschirmkopie - Gerät auswählen$'
readonly ksDeviceTitleRegex='^Zelvo Bildschirmkopie - ZDS2102X \(LAN\)$'
readonly ksConsoleTitleRegex='^SCPI-Kommando'
# Client sizes of the design: the main window and the console below their menu bars, the
# device-selection dialog.
readonly kiMainHeight=550
readonly kiSelectHeight=350
readonly kiConsoleHeight=482

# What the main window does not carry out yet: menu items, and CloseNow (closing the log window
# for good at the end, which writes the automatic log file). A step through one of them that shows
# no effect is noted and left out; anything else must work. Empty once the main window has them.
readonly kasPending=()

pending() { [[ " ${kasPending[*]} " == *" $1 "* ]]; }
# note <name> <text>: a step left out because the main window does not carry it out yet.
note() { echo "NOTE: the main window does not carry out $1 yet: $2"; }

source "$source_dir/tests/e2e/x11-common.sh"
x11_require_tools

x11_work saved auto log program.log instrument.log
mkdir -p "$work/saved" "$work/auto" "$work/log"

x11_start_server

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
x11_program_tree "$work/tree" -e 's/^user=.*/user=de/' -e 's/^AutoSave=.*/AutoSave=1/' \
    -e "s|^Path=.*|Path=$work/log|"
step "starting the program on $DISPLAY"
x11_start_program "$work/tree" ""

any=$(x_find_window "^$ksMainTitle" 20) || fail "the program showed no window within 20 s"
step "first window: $(x_window_name "$any")"
sleep 1
x_shot start
[ "$(identify -format '%k' "$shots/start.png")" -gt 8 ] || fail "the screenshot shows nothing drawn"

# ---- the window steps ----
main=$(x_find_window "$ksMainTitleRegex" 5) || fail "no main window titled \"$ksMainTitle\""
step "main window: $(x_window_name "$main")"
x_focus "$main"

step "device-selection dialog: add the demo instrument by hand and select it"
x_click_design "$main" $kiMainHeight 80 201 # btnSelect
select=$(x_find_window "$ksSelectTitleRegex" 10) || fail "the device-selection dialog did not open"
x_focus "$select"
# The fields hold the last entry: select it and type over it.
x_click_design "$select" $kiSelectHeight 275 263 # txtLANDeviceIP
x_key ctrl+a
x_type "127.0.0.1"
x_click_design "$select" $kiSelectHeight 420 263 # txtLANDevicePort
x_key ctrl+a
x_type "$ZELVO_DEMO_PORTMAP_PORT"
x_click_design "$select" $kiSelectHeight 115 263 # popLANLocalIP: the popup list opens
x_type "127.0.0.1"
x_key Return
x_shot select-filled "$select"
x_click_design "$select" $kiSelectHeight 550 263 # btnLANAddDevice
# The device check answers: the first row of lstLANDevices fills.
x_wait_drawn "$select" $kiSelectHeight 30 88 500 16 10 ||
    fail "the device-selection dialog lists no device after Hinzufügen"
x_click_design "$select" $kiSelectHeight 320 96 # the first row of lstLANDevices
x_shot select-added "$select"
x_click_design "$select" $kiSelectHeight 420 319 # btnSelect
x_find_window "$ksDeviceTitleRegex" 10 >/dev/null ||
    fail "the main window does not show the selected instrument: $(x_window_name "$main")"

step "Kopie"
x_focus "$main"
x_click_design "$main" $kiMainHeight 60 31 # btnScreencopy
x_wait_drawn "$main" $kiMainHeight 160 70 800 480 10 || fail "Kopie showed no screen copy"
sleep 0.5
x_shot main-copy "$main"

step "colour mode Graustufen, save through the file dialog"
x_key ctrl+3 # mniViewColorGray
sleep 1
x_shot main-gray "$main"
before=$(x_windows)
x_click_design "$main" $kiMainHeight 80 133 # btnSave
dialog=$(x_new_window "$before" 10) || fail "Speichern opened no file dialog"
echo "file dialog: $(x_window_name "$dialog")"
x_focus "$dialog"
x_shot file-dialog "$dialog"
x_key ctrl+a
x_type "$work/saved/gray.png"
x_key Return
wait_for_files "$work/saved" 1 10 || fail "the file dialog wrote no file"
expected_picture 3 "$work/expected-gray.png"
if ! pixels_equal "$work/saved/gray.png" "$work/expected-gray.png"; then
    pending mniViewColorGray ||
        fail "gray.png differs from the instrument's bitmap in colour mode Graustufen"
    pixels_equal "$work/saved/gray.png" "$work/instrument.bmp" ||
        fail "gray.png differs from the instrument's bitmap, in Graustufen and in Normal"
    note mniViewColorGray "gray.png was saved in colour mode Normal; it equals the bitmap"
fi
x_focus "$main"
x_key ctrl+1 # mniViewColorNormal

step "automatic mode into a folder"
before=$(x_windows)
x_menu "$main" 2 v # "Speichern in &Verzeichnis..." of "Bildschirm&kopie"
if dialog=$(x_new_window "$before" 5); then
    x_focus "$dialog"
    x_shot folder-dialog "$dialog"
    x_key ctrl+a
    x_type "$work/auto"
    x_key Return
    folder=1
else
    pending mniScreencopySave || fail "Speichern in Verzeichnis opened no folder dialog"
    note mniScreencopySave "automatic mode runs without a folder; the instrument counts its copies"
    folder=0
fi
x_focus "$main"
x_click_design "$main" $kiMainHeight 125 31 # btnAuto: on
if [ "$folder" = 1 ]; then
    wait_for_files "$work/auto" 3 30 || fail "automatic mode saved fewer than 3 copies in 30 s"
else
    sleep 5
fi
x_shot main-auto "$main"
x_click_design "$main" $kiMainHeight 125 31 # btnAuto: off
sleep 1
for picture in "$work"/auto/*.png; do
    [ -e "$picture" ] || continue
    pixels_equal "$picture" "$work/instrument.bmp" ||
        fail "$(basename "$picture") differs from the instrument's bitmap"
done

step "the console"
before=$(x_windows)
x_menu "$main" 4 c # "S&CPI-Kommando..." of "&Gerät"
if console=$(x_find_window "$ksConsoleTitleRegex" 5); then
    x_focus "$console"
    x_click_design "$console" $kiConsoleHeight 479 125 # txtCommand
    x_type "*IDN?"
    x_click_design "$console" $kiConsoleHeight 533 242 # btnSendReceive
    x_wait_drawn "$console" $kiConsoleHeight 22 267 596 159 10 ||
        fail "Senden & Empfangen showed no answer in the console"
    sleep 0.5
    x_shot console "$console"
else
    pending mniDeviceSCPICommand || fail "SCPI-Kommando opened no console"
    note mniDeviceSCPICommand "no console opened"
fi

step "end the program; the log file"
x_focus "$main"
x_key ctrl+q # mniExit, "Be&enden"
if ! wait_for_program_end 3; then
    pending mniExit || fail "Beenden did not end the program"
    note mniExit "the main window is closed as by a window manager's close button"
    "$build/bin/zelvo-window-close" "$main" || fail "the main window could not be asked to close"
    wait_for_program_end 10 || fail "closing the main window did not end the program"
fi
# The instrument names the commands it received when it stops: every copy asked for its display.
zelvo_stop_demo_instrument
served=$(served_copies "$work/instrument.log")
[ "${served:-0}" -ge 4 ] ||
    fail "the instrument served ${served:-0} screen copies, not at least 4 (one, then three" \
        "automatic)"
echo "the instrument served $served screen copies"
if [ -z "$(find "$work/log" -type f)" ] && pending CloseNow; then
    note CloseNow "no log file was written; its lines are not checked"
else
    expect_log_lines "ZELVO,ZDS2102X,ZD2XDEMO01,1.04.2" "127.0.0.1" \
        "Die Bildschirmkopie wurde gespeichert >$work/saved/gray.png<"
    if [ "$folder" = 1 ]; then
        for picture in "$work"/auto/*.png; do
            expect_log_lines "Die autom. Bildschirmkopie wurde gespeichert >$picture<" >/dev/null
        done
    fi
    copies=$(grep -c "Die Bildschirmkopie wurde in .* Sekunden empfangen." "$log_file")
    [ "$copies" -ge 4 ] || fail "the log file names $copies received screen copies, not at least 4"
    echo "the log file names $copies received screen copies"
fi
step "a FIFO in the user settings file's place: the window shows at once, with the defaults"
user_file=$work/data/Zelvo/ZelvoBildschirmkopie/config.ini
mkdir -p "$(dirname "$user_file")"
rm -f "$user_file" "$work"/log/*
mkfifo "$user_file"
started=$(date +%s%N)
x11_start_program "$work/tree" ""
main=$(x_find_window "$ksMainTitleRegex" 3) ||
    fail "with a FIFO as the user settings file the program showed no window within 3 s"
echo "the window showed after $((($(date +%s%N) - started) / 1000000)) ms"
x_focus "$main"
x_key ctrl+q # mniExit
wait_for_program_end 10 || fail "Beenden did not end the program"
[ -p "$user_file" ] || fail "the FIFO in the user settings file's place was replaced"
unread="Die Benutzereinstellungen konnten nicht gelesen werden, es gelten die Voreinstellungen"
expect_log_lines "$unread >$user_file<"
echo "real-window test passed"
