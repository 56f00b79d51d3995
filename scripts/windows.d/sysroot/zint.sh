# Zint, for the barcode labels, reader cards and the stocktake: its library alone, drawing into
# memory (no PNG, no Qt). Its CMake module goes into the sysroot, never the host's CMake.
build_zint() {
    local src=$1 b=$work/build-zint
    rm -rf "$b"
    cmake -G Ninja -S "$src" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DLIBRARY_WINDOWS_SYSROOT="$sysroot" -DCMAKE_INSTALL_PREFIX="$sysroot" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--no-insert-timestamp -DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-insert-timestamp \
        -DZINT_USE_PNG=OFF -DZINT_USE_QT=OFF -DDATA_INSTALL_DIR="$sysroot/share" &&
        cmake --build "$b" -j"$jobs" &&
        cmake --install "$b" || return 1
    # The version for the tests' --version check: Zint's DLL name carries none.
    mkdir -p "$sysroot/lib/pkgconfig"
    printf 'prefix=%s\nName: zint\nDescription: barcodes\nVersion: %s\nLibs: -L${prefix}/lib -lzint\nCflags: -I${prefix}/include\n' \
        "$sysroot" "${src##*/zint-}" >"$sysroot/lib/pkgconfig/zint.pc"
}
