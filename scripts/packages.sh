# Sourced by scripts/run, scripts/test, scripts/bench and scripts/screenshots: installs the Debian packages that are missing.
# `apt-get update` runs once, and only when something is missing. Works as root or with sudo.

ensure_packages() {
    missing=""
    for package in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
        case "$status" in
            *"install ok installed"*) ;;
            *) missing="$missing $package" ;;
        esac
    done
    [ -z "$missing" ] && return 0

    if [ "$(id -u)" -eq 0 ]; then
        as_root=""
    elif command -v sudo >/dev/null 2>&1; then
        as_root="sudo"
    else
        echo "Missing packages:$missing; install them as root (no sudo here)." >&2
        return 1
    fi
    echo "Installing:$missing"
    $as_root apt-get update -qq || return 1
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing \
        >/dev/null || return 1
}

# What building needs: the compilers, and what FLTK 1.4 (built from Debian's source package by
# scripts/fltk.sh, which needs dpkg-dev for `apt-get source`) uses on X11.
build_packages="cmake ninja-build gcc g++ dpkg-dev libx11-dev libxext-dev libxft-dev
 libfontconfig1-dev libxinerama-dev libxcursor-dev libxfixes-dev libxrender-dev libpng-dev
 zlib1g-dev"
# What making and checking the Debian package needs: `file` (cpack's DEB generator asks it about
# each installed file), lintian and desktop-file-validate.
package_packages="file lintian desktop-file-utils"
# What the service report's browser test needs: Chromium, run without a window.
browser_packages="chromium"
# What building and testing the Windows program needs.
windows_packages="g++-mingw-w64-x86-64 wine wine64 fonts-wine"
