# Shared by the scripts: installs the Debian packages the project needs and that are missing.
# shellcheck shell=bash

ZELVO_PACKAGES=(cmake ninja-build g++ clang clang-format libclang-rt-14-dev qt6-base-dev libgl-dev
    libx11-dev libusb-1.0-0 libusb-1.0-0-dev libtirpc-dev rpcsvc-proto libgtest-dev libgmock-dev
    libbenchmark-dev iproute2 lxi-tools qt6-translations-l10n desktop-file-utils qt6-wayland)
# The real-window test: an X server, keyboard and mouse from outside, screenshots.
ZELVO_PACKAGES_X11=(xvfb xdotool imagemagick)

zelvo_install_packages() {
    local missing=()
    local p
    for p in "${ZELVO_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

zelvo_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# zelvo_configure <build dir> [cmake args...]: configures the folder with these options; a folder
# configured before keeps its build, and cmake only regenerates what the options change.
zelvo_configure() {
    local dir=$1
    shift
    cmake -S "$(zelvo_root)" -B "$dir" -G Ninja "$@" >/dev/null
}

# Ends the script when there is no display to show the windows on, unless the user chose a Qt
# platform (QT_QPA_PLATFORM, for example offscreen).
zelvo_require_display() {
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "No display found: neither DISPLAY nor WAYLAND_DISPLAY is set. Start from a desktop" \
            "session, or set QT_QPA_PLATFORM (QT_QPA_PLATFORM=offscreen runs without windows)." >&2
        exit 1
    fi
}

# zelvo_start_demo_instrument <build dir> <output file> [instrument args...]: starts the demo
# instrument in the background and waits for its ports; sets ZELVO_DEMO_PID,
# ZELVO_DEMO_PORTMAP_PORT, ZELVO_DEMO_CORE_PORT and ZELVO_DEMO_IDENTITY (its "*IDN?" answer).
# Fails when it does not report its ports within 10 s.
zelvo_start_demo_instrument() {
    local build=$1 output=$2 line
    shift 2
    "$build/bin/zelvo-demo-instrument" "$@" >"$output" 2>&1 &
    ZELVO_DEMO_PID=$!
    for _ in $(seq 100); do
        line=$(sed -n 's/.*portmapper port \([0-9]*\), core port \([0-9]*\) (\(.*\))$/\1 \2 \3/p' \
            "$output")
        if [ -n "$line" ]; then
            read -r ZELVO_DEMO_PORTMAP_PORT ZELVO_DEMO_CORE_PORT ZELVO_DEMO_IDENTITY <<<"$line"
            return 0
        fi
        kill -0 "$ZELVO_DEMO_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "The demo instrument did not start:" >&2
    cat "$output" >&2
    zelvo_stop_demo_instrument
    return 1
}

# Stops the demo instrument started above, if it runs.
zelvo_stop_demo_instrument() {
    if [ -n "${ZELVO_DEMO_PID:-}" ]; then
        kill -TERM "$ZELVO_DEMO_PID" 2>/dev/null || true
        wait "$ZELVO_DEMO_PID" 2>/dev/null || true
        ZELVO_DEMO_PID=
    fi
}

# The libusb test double's first instrument: maker, product and serial number.
ZELVO_DEMO_USB_IDENTITY=(ZELVO ZDS2102X ZD2X000001)

# zelvo_demo_profile <folder> <resource file> lan <core port> <identity> | usb: the demo's own user
# settings in <folder>, the program's XDG_DATA_HOME, made from the resource file on the first run.
# Each run writes the [AutoSelect] keys that select the demo instrument at start: the LAN demo
# instrument on loopback (its core port changes per run; maker, model and serial number from its
# identity) or the first instrument of the libusb test double. Other settings stay as saved.
zelvo_demo_profile() {
    local folder=$1 resources=$2 kind=$3
    local file=$folder/Zelvo/ZelvoBildschirmkopie/config.ini
    local keys company model serial
    if [ "$kind" = lan ]; then
        IFS=, read -r company model serial _ <<<"$5"
        keys=(AutoSelect=1 Interface=LAN DeviceIP=127.0.0.1 "DevicePort=$4" LocalIP=127.0.0.1
            "Manufactur=$company" "Product=$model" "SerialNumber=$serial")
    else
        keys=(AutoSelect=1 Interface=USB "VID=&h00005A45" "PID=&h00002102"
            "Manufactur=${ZELVO_DEMO_USB_IDENTITY[0]}" "Product=${ZELVO_DEMO_USB_IDENTITY[1]}"
            "SerialNumber=${ZELVO_DEMO_USB_IDENTITY[2]}")
    fi
    mkdir -p "$(dirname "$file")"
    [ -f "$file" ] || cp "$resources" "$file"
    # The section's old lines of these keys go, the new ones follow its header (the section is
    # appended when missing); key names compare without letter case, as the program reads them.
    awk -v assignments="$(printf '%s\n' "${keys[@]}")" '
        BEGIN {
            count = split(assignments, lines, "\n")
            for (i = 1; i <= count; i++) {
                if (lines[i] != "") {
                    name = lines[i]
                    sub(/=.*/, "", name)
                    replaced[tolower(name)] = 1
                    block = block lines[i] "\n"
                }
            }
        }
        /^[ \t]*\[/ {
            header = $0
            gsub(/[ \t\r]/, "", header)
            inside = tolower(header) == "[autoselect]"
            print
            if (inside) {
                printf "%s", block
                found = 1
            }
            next
        }
        inside {
            name = $0
            if (index(name, "=") > 0) {
                sub(/=.*/, "", name)
                gsub(/[ \t]/, "", name)
                if (tolower(name) in replaced) {
                    next
                }
            }
        }
        { print }
        END {
            if (!found) {
                printf "\n[AutoSelect]\n%s", block
            }
        }' "$file" >"$file.new"
    mv "$file.new" "$file"
}
