# The sysroot: every library the program needs, built for Windows from Debian's source packages,
# one recipe a file under sysroot/. Sourced by scripts/windows.

for recipe in "$here"/sysroot/*.sh; do
    # shellcheck source=/dev/null
    source "$recipe"
done

# name, source package, and the binary package whose installed version picks the source's (empty:
# the newest the archive holds), in the order they depend on each other.
sysroot_parts=(
    "sqlite sqlite3 libsqlite3-dev"
    "sodium libsodium libsodium-dev"
    "icu icu libicu72"
    "qt qt6-base qt6-base-dev"
    "libzip libzip libzip-dev"
    "xlsxwriter libxlsxwriter libxlsxwriter-dev"
    "csv libcsv libcsv-dev"
    "openssl openssl libssl-dev"
    "libpq postgresql-15 libpq5"
    "zint zint libzint-dev"
    "yaz yaz libyaz-dev"
    "olecf libolecf libolecf-dev"
)

build_sysroot() {
    local part name source binary src started
    mkdir -p "$sources" "$sysroot"
    for part in "${sysroot_parts[@]}"; do
        read -r name source binary <<<"$part"
        fetch_source "$source" "$binary"
    done
    for part in "${sysroot_parts[@]}"; do
        read -r name source binary <<<"$part"
        src=$(dir_of "$source")
        part_is_current "$name" "${src##*/}" && continue
        say "$name (${src##*/})"
        started=$SECONDS
        logged "sysroot-$name" "build_$name" "$src"
        part_done "$name" "${src##*/}"
        record_time "$name" $started
    done
    local total
    total=$(awk '{ s += $2 * 60 + $4 } END { print s + 0 }' "$work/sysroot-times.txt" 2>/dev/null || echo 0)
    printf 'sysroot build times on this machine (%s cores, -j%d):\n' "$(nproc)" "$jobs"
    cat "$work/sysroot-times.txt"
    printf 'total       %3d min %2d s\n' $((total / 60)) $((total % 60))
}
