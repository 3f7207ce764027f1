#!/bin/sh
# FLTK 1.4, built static from Debian's source package `fltk1.4` and kept in a cache folder.
#
# Sourced by scripts/run, scripts/test, scripts/bench and scripts/screenshots:
#     . scripts/fltk.sh
#     ensure_fltk linux      # sets fltk_prefix to the installed FLTK for this machine
#     ensure_fltk mingw64    # the same for Windows (x86_64-w64-mingw32)
# Run directly, it prints the folder: `scripts/fltk.sh linux` or `scripts/fltk.sh mingw64`.
#
# The cache folder is $ONDRIX_CACHE, or ~/.cache/ondrix. It holds
#   src/fltk1.4_<version>.orig.tar.*     the upstream source as downloaded (kept for later builds)
#   apt/                                 a private apt set-up: its own sources, lists and cache
#   fltk-<version>-<target>-<options>/   the installed static libraries, headers and CMake files
# A build that is there is used as it is: the archive is asked only when no source is cached.
#
# The source comes from the same Debian archive that this machine's apt uses (taken from
# /etc/apt/sources.list and /etc/apt/sources.list.d/), through `apt-get source --download-only`
# with a configuration of its own, so the system's apt set-up and lists are left alone. The
# suites stable, testing and unstable are tried in turn; the first whose files download wins.

fltk_cache=${ONDRIX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ondrix}
fltk_top=$(cd "$(dirname "$0")/.." && pwd)

# Only what Ondrix uses: the core library, X11 with Xft and fontconfig on Linux.
fltk_options="-DCMAKE_BUILD_TYPE=Release -DFLTK_BUILD_SHARED_LIBS=OFF -DFLTK_BUILD_FLUID=OFF
 -DFLTK_BUILD_FLTK_OPTIONS=OFF -DFLTK_BUILD_TEST=OFF -DFLTK_BUILD_EXAMPLES=OFF
 -DFLTK_BUILD_HTML_DOCS=OFF -DFLTK_BUILD_PDF_DOCS=OFF -DFLTK_BUILD_GL=OFF -DFLTK_BUILD_FORMS=OFF
 -DFLTK_OPTION_CAIRO_WINDOW=OFF -DFLTK_OPTION_CAIRO_EXT=OFF -DFLTK_OPTION_SVG=OFF
 -DFLTK_USE_SYSTEM_LIBJPEG=OFF -DFLTK_USE_SYSTEM_LIBPNG=OFF -DFLTK_USE_SYSTEM_ZLIB=OFF"
# On Linux the PNG writer of the trend window uses Debian's own libpng and zlib (shared), as a
# Debian package must: a private copy linked in is an error for lintian (embedded-library).
fltk_linux_options="-DFLTK_BACKEND_WAYLAND=OFF -DFLTK_BACKEND_X11=ON -DFLTK_USE_XFT=ON
 -DFLTK_USE_PANGO=OFF -DFLTK_USE_SYSTEM_LIBPNG=ON -DFLTK_USE_SYSTEM_ZLIB=ON"
fltk_mingw64_options="-DCMAKE_TOOLCHAIN_FILE=$fltk_top/cmake/mingw-w64-x86_64.cmake"

fltk_say() { echo "fltk: $*" >&2; }

# The Debian archive this machine installs from: the first `deb` source with a release
# suite (not -security, -updates or -backports). Prints "URI KEYRING" (KEYRING may be empty).
fltk_archive() {
    {
        # One-line format: deb [options] URI suite components...
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -r "$f" ] || continue
            sed -n 's/^[[:space:]]*deb[[:space:]]\{1,\}//p' "$f" | awk '{
                key = ""
                if ($1 ~ /^\[/) {
                    while ($1 !~ /\]$/) { if ($1 ~ /signed-by=/) key = $1; $1 = ""; $0 = $0 }
                    if ($1 ~ /signed-by=/) key = $1
                    $1 = ""; $0 = $0
                }
                sub(/.*signed-by=/, "", key); sub(/\]$/, "", key)
                if ($2 !~ /-/) print $1, $2, key
            }'
        done
        # deb822 format: paragraphs with Types, URIs, Suites and Signed-By.
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -r "$f" ] || continue
            awk 'function flush() {
                     if (types ~ /(^| )deb( |$)/ && enabled != "no")
                         for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
                             if (s[j] !~ /-/) print u[i], s[j], key
                     types = ""; nu = 0; ns = 0; key = ""; enabled = ""
                 }
                 /^[[:space:]]*$/ { flush(); next }
                 /^#/ { next }
                 tolower($1) == "types:"     { $1 = ""; types = $0 " " }
                 tolower($1) == "uris:"      { nu = split(substr($0, index($0, ":") + 1), u, " ") }
                 tolower($1) == "suites:"    { ns = split(substr($0, index($0, ":") + 1), s, " ") }
                 tolower($1) == "signed-by:" { key = $2 }
                 tolower($1) == "enabled:"   { enabled = tolower($2) }
                 END { flush() }' "$f"
        done
    } | awk '$2 != "" && $2 != "/" && $1 ~ /^(https?|file|ftp|mirror[+a-z]*):/ { print $1, $3; exit }'
}

# Downloads the source package into $fltk_cache/src (unless a tarball is there) and sets
# fltk_tarball and fltk_version.
fltk_fetch() {
    fltk_src="$fltk_cache/src"
    mkdir -p "$fltk_src"
    fltk_tarball=$(ls "$fltk_src"/fltk1.4_*.orig.tar.* 2>/dev/null | sort -V | tail -n 1 || true)
    if [ -z "$fltk_tarball" ]; then
        fltk_found=$(fltk_archive)
        if [ -z "$fltk_found" ]; then
            fltk_say "no Debian archive found in /etc/apt/sources.list or /etc/apt/sources.list.d/"
            return 1
        fi
        fltk_uri=${fltk_found%% *}
        fltk_key=${fltk_found#* }
        fltk_apt="$fltk_cache/apt"
        mkdir -p "$fltk_apt/sources.list.d" "$fltk_apt/lists/partial" "$fltk_apt/cache/archives/partial" \
            "$fltk_apt/download"
        fltk_tried=""
        for fltk_suite in stable testing unstable; do
            fltk_say "asking $fltk_uri ($fltk_suite) for the source package fltk1.4"
            if [ -n "$fltk_key" ]; then
                fltk_line="deb-src [signed-by=$fltk_key] $fltk_uri $fltk_suite main"
            else
                fltk_line="deb-src $fltk_uri $fltk_suite main"
            fi
            echo "$fltk_line" >"$fltk_apt/sources.list.d/fltk.list"
            set -- -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$fltk_apt/sources.list.d" \
                -o "Dir::State::Lists=$fltk_apt/lists" -o "Dir::Cache=$fltk_apt/cache" \
                -o "APT::Sandbox::User=$(id -un)" -o Acquire::Languages=none
            rm -rf "$fltk_apt/download" && mkdir -p "$fltk_apt/download"
            if apt-get "$@" -q update >"$fltk_apt/update.log" 2>&1 &&
                (cd "$fltk_apt/download" && apt-get "$@" -q source --download-only fltk1.4) \
                    >"$fltk_apt/source.log" 2>&1; then
                fltk_tarball=$(ls "$fltk_apt/download"/fltk1.4_*.orig.tar.* 2>/dev/null | head -n 1)
                if [ -n "$fltk_tarball" ]; then
                    cp "$fltk_tarball" "$fltk_src/" && fltk_tarball="$fltk_src/$(basename "$fltk_tarball")"
                    cp "$fltk_apt/download"/*.dsc "$fltk_src/" 2>/dev/null || true
                    fltk_say "downloaded $(basename "$fltk_tarball") from $fltk_suite"
                    break
                fi
            fi
            fltk_tried="$fltk_tried
  $fltk_line: $(grep -h -E '^(E|W|Err):' "$fltk_apt/update.log" "$fltk_apt/source.log" 2>/dev/null | head -n 1)"
        done
        if [ -z "$fltk_tarball" ]; then
            fltk_say "could not download the source of FLTK 1.4 (Debian source package fltk1.4)."
            fltk_say "tried, with a private apt set-up in $fltk_apt:$fltk_tried"
            fltk_say "put fltk1.4_<version>.orig.tar.gz (or any FLTK 1.4 source tarball named so) into $fltk_src and run again."
            return 1
        fi
    fi
    fltk_version=$(basename "$fltk_tarball" | sed 's/^fltk1\.4_\(.*\)\.orig\.tar\..*$/\1/')
}

# ensure_fltk TARGET: TARGET is linux or mingw64. Sets fltk_prefix.
ensure_fltk() {
    fltk_target=$1
    case "$fltk_target" in
        linux) fltk_extra=$fltk_linux_options ;;
        mingw64) fltk_extra=$fltk_mingw64_options ;;
        *) fltk_say "unknown target $fltk_target (linux or mingw64)"; return 1 ;;
    esac
    # shellcheck disable=SC2086
    fltk_options_key=$(printf '%s\n' $fltk_options $fltk_extra | sed "s|$fltk_top|.|" | md5sum | cut -c1-8)

    # A finished build is used without asking the archive (the tarball names the version).
    fltk_found=$(ls -d "$fltk_cache"/fltk-*-"$fltk_target-$fltk_options_key" 2>/dev/null | sort -V | tail -n 1 || true)
    if [ -n "$fltk_found" ] && [ -f "$fltk_found/.complete" ]; then
        fltk_prefix=$fltk_found
        return 0
    fi

    fltk_fetch || return 1
    fltk_prefix="$fltk_cache/fltk-$fltk_version-$fltk_target-$fltk_options_key"
    if [ -f "$fltk_prefix/.complete" ]; then
        return 0
    fi

    fltk_work="$fltk_cache/build-$fltk_version-$fltk_target-$fltk_options_key"
    rm -rf "$fltk_work" "$fltk_prefix"
    mkdir -p "$fltk_work"
    fltk_say "building FLTK $fltk_version for $fltk_target (a few minutes, once); log in $fltk_work/build.log"
    tar -xf "$fltk_tarball" -C "$fltk_work"
    fltk_source_dir=$(find "$fltk_work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    fltk_jobs=$(nproc 2>/dev/null || echo 2)
    # shellcheck disable=SC2086
    if cmake -S "$fltk_source_dir" -B "$fltk_work/build" -G Ninja $fltk_options $fltk_extra \
            -DCMAKE_INSTALL_PREFIX="$fltk_prefix" >"$fltk_work/build.log" 2>&1 &&
        cmake --build "$fltk_work/build" -j "$fltk_jobs" >>"$fltk_work/build.log" 2>&1 &&
        cmake --install "$fltk_work/build" >>"$fltk_work/build.log" 2>&1; then
        touch "$fltk_prefix/.complete"
        rm -rf "$fltk_work"
        fltk_say "FLTK $fltk_version for $fltk_target installed in $fltk_prefix"
    else
        tail -n 30 "$fltk_work/build.log" >&2
        fltk_say "building FLTK $fltk_version for $fltk_target failed; the log is $fltk_work/build.log"
        return 1
    fi
}

# Run as a program: prints the folder of the installed FLTK for the given target.
case "$0" in
    *fltk.sh)
        set -eu
        ensure_fltk "${1:-linux}"
        echo "$fltk_prefix"
        ;;
esac
