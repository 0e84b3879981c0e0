# Shared by the scripts: installs the Debian packages the project needs and that are missing.
# shellcheck shell=bash

ZELVO_PACKAGES=(cmake ninja-build g++ clang clang-format libclang-rt-14-dev qt6-base-dev libgl-dev
    libusb-1.0-0 libusb-1.0-0-dev libtirpc-dev rpcsvc-proto libgtest-dev libgmock-dev
    libbenchmark-dev iproute2 lxi-tools qt6-translations-l10n)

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
