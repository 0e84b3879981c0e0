# Shared by the scripts: installs the Debian packages the project needs and that are missing.
# shellcheck shell=bash

ZELVO_PACKAGES=(cmake ninja-build g++ clang clang-format libclang-rt-14-dev qt6-base-dev libgl-dev
    libx11-dev libusb-1.0-0 libusb-1.0-0-dev libtirpc-dev rpcsvc-proto libgtest-dev libgmock-dev
    libbenchmark-dev iproute2 lxi-tools qt6-translations-l10n)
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

# Without a display the program starts on Qt's offscreen platform (nothing to see, but it runs).
zelvo_display_or_offscreen() {
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "No display found: starting with the offscreen platform (set DISPLAY to see the windows)."
        export QT_QPA_PLATFORM=offscreen
    fi
}

# zelvo_start_demo_instrument <build dir> <output file> [instrument args...]: starts the demo
# instrument in the background and waits for its ports; sets ZELVO_DEMO_PID and
# ZELVO_DEMO_PORTMAP_PORT. Fails when it does not report its ports within 10 s.
zelvo_start_demo_instrument() {
    local build=$1 output=$2
    shift 2
    "$build/bin/zelvo-demo-instrument" "$@" >"$output" 2>&1 &
    ZELVO_DEMO_PID=$!
    for _ in $(seq 100); do
        ZELVO_DEMO_PORTMAP_PORT=$(sed -n 's/.*portmapper port \([0-9]*\),.*/\1/p' "$output")
        [ -n "$ZELVO_DEMO_PORTMAP_PORT" ] && return 0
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
