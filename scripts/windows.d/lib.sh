# What every stage of scripts/windows shares: the paths, the tools, Debian's sources, and the
# record of which sysroot part was built from what. Sourced, never run.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$root/scripts/windows.d
work=$root/build-windows
sysroot=$work/sysroot
sources=$work/sources
project=$work/project
dist=$root/dist/windows
jobs=${LIBRARY_WINDOWS_JOBS:-$(nproc)}
triplet=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64.cmake
# The posix flavour of the compilers (std::thread and std::mutex need it), named wherever a
# compiler is called, so that the machine's own choice of flavour is left as it is.
cc=$triplet-gcc-posix
cxx=$triplet-g++-posix
# Called by name, they are the wrappers in compilers/ (no checkout path in what they build, a
# fixed load address per DLL): a recipe's build records the name alone (OpenSSL keeps its command).
export PATH=$here/compilers:$PATH
mingw_runtime_dirs=(/usr/lib/gcc/$triplet/12-posix /usr/$triplet/lib)

export WINEPREFIX=$work/wineprefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

say() { printf '\n== %s\n' "$*"; }

# The ERR trap of scripts/windows: a stop names its stage, the command, its exit code and where it
# stands, never silently. Subshells inherit the trap; only the main shell tells, once.
tell_failure() {
    failed_with=$?
    [ "$BASH_SUBSHELL" -eq 0 ] || return "$failed_with"
    printf '\n== stopped in stage "%s": %s (exit code %d) at %s line %s\n' "${stage:-?}" "$BASH_COMMAND" \
        "$failed_with" "${BASH_SOURCE[1]#"$root"/}" "${BASH_LINENO[0]}" >&2
    return "$failed_with"
}

# Windows form of a Unix path, for Wine (drive Z: is the Unix root).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The project's one version number, from the top CMakeLists.txt.
project_version() {
    sed -n 's/^project([A-Za-z_-]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt" | head -1
}

install_packages() {
    "$root/scripts/deps" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine \
        ninja-build autoconf automake libtool tcl zip unzip libz-mingw-w64-dev qt6-base-dev-tools \
        qt6-translations-l10n fonts-wine xvfb x11-apps xdotool imagemagick locales nsis icoutils
}

# Debian's source packages come through an apt configuration of this build's own, under
# build-windows/apt: its one file, debian-src.sources, is the machine's debian.sources with
# deb-src for deb. Nothing under /etc/apt changes and the machine's package lists stay as they are.
private_apt_dir=$work/apt
private_apt() {
    local tool=$1
    shift
    "$tool" -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$private_apt_dir/sources.list.d" \
        -o Dir::State::Lists="$private_apt_dir/lists" -o Dir::Cache="$private_apt_dir/cache" \
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}

prepare_private_apt() {
    [ -d "$private_apt_dir/lists/partial" ] && compgen -G "$private_apt_dir/lists/*Sources*" >/dev/null && return
    mkdir -p "$private_apt_dir/sources.list.d" "$private_apt_dir/lists/partial" "$private_apt_dir/cache/archives/partial"
    local main=/etc/apt/sources.list.d/debian.sources target=$private_apt_dir/sources.list.d/debian-src.sources
    if [ -f "$main" ]; then
        sed -e 's/^Types:.*/Types: deb-src/' "$main" >"$target"
    else
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"${target%.sources}.list"
    fi
    say "reading Debian's source lists into $private_apt_dir"
    private_apt apt-get update -q >/dev/null
}

# One source package, unless it is unpacked already; the version the host has installed where the
# host has the package (then the Windows build matches the Linux one), else the newest the archive holds.
fetch_source() {
    local source=$1 binary=$2 version
    compgen -G "$sources/$source-[0-9]*/" >/dev/null && return
    prepare_private_apt
    version=$(dpkg-query -W -f='${Version}' "$binary" 2>/dev/null || true)
    version=${version%+b[0-9]*}  # a binary-only rebuild (+b1) has the source of the version before it
    say "fetching Debian's source of $source ${version:-}"
    if [ -n "$version" ] && (cd "$sources" && private_apt apt-get source -q "$source=$version"); then
        return
    fi
    # A security update's sources may be missing from a mirror: try each version listed.
    for version in $(private_apt apt-cache showsrc "$source" | sed -n 's/^Version: //p' | sort -ruV); do
        (cd "$sources" && private_apt apt-get source -q "$source=$version") && return
    done
    echo "no source of $source could be fetched" >&2
    return 1
}

# The time a source package was made (its changelog's last entry): what a build that stamps its
# output with a time is given instead of the clock (SOURCE_DATE_EPOCH).
source_epoch() { dpkg-parsechangelog -l "$1/debian/changelog" -STimestamp; }

dir_of() { local d; for d in "$sources"/$1-[0-9]*; do [ -d "$d" ] && { echo "${d%/}"; return; }; done; return 1; }

# A sysroot part is built again when its recipe (the function's text: its options) or the version
# of its source changes; the stamp under sysroot/.parts holds both as a digest.
part_signature() { { declare -f "build_$1"; echo "$2"; cat "$here/compilers/cross-compile"; } | sha256sum | cut -c1-16; }
part_is_current() { [ "$(cat "$sysroot/.parts/$1" 2>/dev/null)" = "$(part_signature "$1" "$2")" ]; }
part_done() {
    mkdir -p "$sysroot/.parts"
    part_signature "$1" "$2" >"$sysroot/.parts/$1"
}

# How long one part of the sysroot took to build here, kept for later runs to show.
record_time() {
    local took=$((SECONDS - $2))
    sed -i "/^$1 /d" "$work/sysroot-times.txt" 2>/dev/null || true
    printf '%-11s %3d min %2d s\n' "$1" $((took / 60)) $((took % 60)) >>"$work/sysroot-times.txt"
}

# Runs a step with its output in a log of its own, shown only when the step fails.
logged() {
    local log=$work/$1.log
    shift
    "$@" >"$log" 2>&1 || { tail -40 "$log"; echo "failed: see $log" >&2; return 1; }
}

# A TCP port nobody listens on, for a throw-away server.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# An X display number nobody uses.
free_display() {
    local n
    for n in $(seq 90 199); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { echo ":$n"; return; }
    done
    return 1
}
