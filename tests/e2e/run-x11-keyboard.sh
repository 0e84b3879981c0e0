#!/usr/bin/env bash
# The real-window keyboard test: the real executable in Xvfb (xcb platform) with the demo
# instrument, once in German, English and French, driven only by keys (xdotool): menu shortcuts
# after state changes, every underlined letter of the device-selection dialog and the main window
# pressed once, Escape on the save question, the console's Send with a stored command list, and a
# language switch with the dialogs open.
#
# run-x11-keyboard.sh <build dir>. Exit status 77 (a skip for ctest) when no X server can be
# started. ZELVO_E2E_KEEP=<folder>: keep the screenshots and logs there.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/scripts/common.sh"
source "$source_dir/tests/e2e/x11-common.sh"
x11_require_tools

readonly ksMainTitleRegex='^Zelvo Bildschirmkopie( - .*)? \((LAN|USB)\)$|^Zelvo Bildschirmkopie$'
readonly ksDeviceTitleRegex='^Zelvo Bildschirmkopie - ZDS2102X \(LAN\)$'
readonly kiMainHeight=550
readonly kiSelectHeight=350
# A stored console command the instrument must never receive: Send right after opening has no
# row chosen.
readonly ksStoredCommand=':ZELVO:E2E:STORED'

# Per language: the titles, and the underlined letters of the device-selection dialog (LAN tab),
# the main window's buttons and the menu items the steps reach.
declare -A title_select=([de]='Gerät auswählen' [en]='Select device' [fr]="Sélectionner l'appareil")
declare -A title_console=([de]='SCPI-Kommando' [en]='SCPI Command' [fr]='Commande SCPI')
declare -A title_datetime=([de]='Datum/Uhrzeit' [en]='Date/Time' [fr]='Date/Heure')
# dialog: device IP, RPC port, PC IP, add, found devices, select
declare -A dialog_keys=([de]='i r p h g a' [en]='i r p a d s' [fr]='i e p a t s')
# main window: copy, automatic, save, original size, select
declare -A main_keys=([de]='k a s o w' [en]='c a s o t' [fr]='c a e o s')
# items: "Auswählen..." of the device menu, "Einstellungen speichern" of the file menu (the German
# letter is shared with "Beenden": the first press selects it, Return runs it); the console's Send
declare -A item_select=([de]='w' [en]='s' [fr]='s')
declare -A item_settings=([de]='e' [en]='t' [fr]='p')
declare -A console_send=([de]='n' [en]='n' [fr]='n')

x11_work '*.log'
x11_start_server

# start_program <language>: the program from its own tree copy whose resource file asks for that
# language and holds one stored console command; fresh user settings. Sets main.
start_program() {
    local language=$1
    x11_program_tree "$work/tree-$language" -e "s/^user=.*/user=$language/" \
        -e "s/^\[SCPI_Command\]$/&\n1000=[Stored]$ksStoredCommand/"
    x11_start_program "$work/tree-$language" "-$language"
    main=$(x_find_window "$ksMainTitleRegex" 20) || fail "$language: no main window within 20 s"
    x_focus "$main"
}

# expect_window <title regex> <seconds> <what>: the window's id, or the test fails.
expect_window() { x_find_window "$1" "$2" || fail "$lang: $3"; }
# expect_no_new_window <ids before> <what>: no menu or dialog opened.
expect_no_new_window() {
    local id
    if id=$(x_new_window "$1" 1); then
        fail "$lang: $2 opened a window or menu ($(x_window_name "$id" 2>/dev/null || echo "$id"))"
    fi
}
# expect_gone <window> <seconds> <what>
expect_gone() {
    for _ in $(seq $(($2 * 10))); do
        x_windows | grep -qx "$1" || return 0
        sleep 0.1
    done
    fail "$lang: $3"
}
# type <text>: typed, and time for the last key to land before the next letter.
type() {
    x_type "$1"
    sleep 0.3
}
# alt <letter>: the underlined letter, pressed once.
alt() {
    x_key "alt+$1"
    sleep 0.4
}

for lang in de en fr; do
    step "$lang: the demo instrument and the program"
    zelvo_start_demo_instrument "$build" "$work/instrument-$lang.log" ||
        fail "the demo instrument did not start"
    start_program "$lang"
    read -r dev_ip dev_port pc_ip add devices select <<<"${dialog_keys[$lang]}"
    read -r copy auto save scale select_main <<<"${main_keys[$lang]}"

    step "$lang: Ctrl+M without a device starts nothing; Ctrl+E still opens the selection"
    x_key ctrl+m
    sleep 0.5
    x_key ctrl+e
    dialog=$(expect_window "${title_select[$lang]}\$" 5 \
        "Ctrl+E opened no selection after Ctrl+M without a device (automatic mode started)")
    x_focus "$dialog"
    x_key Escape
    expect_gone "$dialog" 3 "Escape did not close the device-selection dialog"

    step "$lang: the selection through the menu and the dialog's letters"
    x_focus "$main"
    x_menu "$main" 4 "${item_select[$lang]}"
    dialog=$(expect_window "${title_select[$lang]}\$" 5 "the device menu opened no selection")
    x_focus "$dialog"
    before=$(x_windows)
    # The PC's address first: choosing it prefills the instrument's address with its network.
    alt "$pc_ip"
    type "127.0.0.1"
    alt "$dev_ip"
    x_key ctrl+a
    type "127.0.0.1"
    alt "$dev_port"
    x_key ctrl+a
    type "$ZELVO_DEMO_PORTMAP_PORT"
    expect_no_new_window "$before" "the dialog's field letters"
    x_shot "select-filled-$lang" "$dialog"
    alt "$add"
    x_wait_drawn "$dialog" $kiSelectHeight 30 88 500 16 10 ||
        fail "$lang: Alt+$add (add) listed no device"
    alt "$devices"
    import -window "$dialog" "$work/lan.png"
    alt u
    import -window "$dialog" "$work/usb.png"
    pixels_equal "$work/lan.png" "$work/usb.png" >/dev/null &&
        fail "$lang: Alt+U did not show the USB tab"
    alt n
    expect_no_new_window "$before" "the dialog's tab and list letters"
    x_shot "select-added-$lang" "$dialog"
    alt "$select"
    x_find_window "$ksDeviceTitleRegex" 5 >/dev/null ||
        fail "$lang: Alt+$select (select) handed no device to the main window"

    step "$lang: Ctrl+K after the selection, no menu opened since"
    x_focus "$main"
    x_key ctrl+k
    x_wait_drawn "$main" $kiMainHeight 160 70 800 480 10 || fail "$lang: Ctrl+K fetched no copy"
    x_shot "main-copy-$lang" "$main"

    step "$lang: the main window's letters, each once"
    sleep 1
    before=$(x_windows)
    alt "$copy"
    sleep 1
    alt "$scale"
    expect_no_new_window "$before" "Alt+$copy (copy) and Alt+$scale (original size)"
    # A menu shown with the copy leaves "Speichern" enabled; the automatic mode disables it.
    x_menu "$main" 0 Escape
    alt "$auto"
    sleep 0.5
    x_key ctrl+s
    expect_no_new_window "$before" "Ctrl+S in automatic mode"
    alt "$auto"
    expect_no_new_window "$before" "Alt+$auto (automatic mode)"
    sleep 1
    alt "$save"
    file_dialog=$(x_new_window "$before" 5) || fail "$lang: Alt+$save (save) opened no file dialog"
    x_focus "$file_dialog"
    x_key Escape
    expect_gone "$file_dialog" 3 "Escape did not close the file dialog"
    x_focus "$main"
    alt "$select_main"
    dialog=$(expect_window "${title_select[$lang]}\$" 5 "Alt+$select_main opened no selection")
    x_focus "$dialog"
    x_key Escape
    expect_gone "$dialog" 3 "Escape did not close the device-selection dialog"

    step "$lang: Escape closes the save question"
    x_focus "$main"
    before=$(x_windows)
    x_menu "$main" 0 "${item_settings[$lang]}"
    [ "$lang" = de ] && x_key Return
    question=$(x_new_window "$before" 5) || fail "$lang: Save settings asked nothing"
    x_focus "$question"
    x_key Escape
    expect_gone "$question" 3 "Escape did not close the save question"

    step "$lang: the console opened with a stored command sends nothing on Send"
    x_focus "$main"
    x_menu "$main" 4 c
    console=$(expect_window "^${title_console[$lang]}" 5 "the device menu opened no console")
    x_focus "$console"
    alt "${console_send[$lang]}"
    sleep 0.5

    if [ "$lang" = de ]; then
        step "de: a switch to English re-translates the open windows at once"
        x_focus "$main"
        x_menu "$main" 4 d
        datetime=$(expect_window "^${title_datetime[de]}" 5 "the device menu opened no date/time")
        x_focus "$main"
        x_menu "$main" 5 e
        expect_window "^${title_console[en]}" 2 "the console kept its German title" >/dev/null
        expect_window "^${title_datetime[en]}" 2 "the date/time dialog kept its German title" \
            >/dev/null
        x_shot "english-$lang"
        # The device-selection dialog cannot be open beside them: closed, it is opened for the
        # switch back to German.
        for window in "$console" "$datetime"; do
            "$build/bin/zelvo-window-close" "$window"
            expect_gone "$window" 3 "a dialog did not close"
        done
        x_focus "$main"
        x_key ctrl+e
        dialog=$(expect_window "${title_select[en]}\$" 5 "Ctrl+E opened no selection")
        x_focus "$main"
        x_menu "$main" 5 g # "&German"
        expect_window "${title_select[de]}\$" 2 "the selection kept its English title" >/dev/null
    fi

    step "$lang: end"
    x_focus "$main"
    x_key ctrl+q
    wait_for_program_end 10 || fail "$lang: Ctrl+Q did not end the program"
    zelvo_stop_demo_instrument
    served=$(served_copies "$work/instrument-$lang.log")
    [ "${served:-0}" -ge 3 ] ||
        fail "$lang: the instrument served ${served:-0} copies, not 3 (Ctrl+K, the letter, the" \
            "automatic mode)"
    if grep -qF -- "$ksStoredCommand" "$work/instrument-$lang.log"; then
        fail "$lang: Send right after opening the console sent the stored command"
    fi
    echo "$lang: the instrument served $served copies and no stored command"
done
echo "real-window keyboard test passed"
