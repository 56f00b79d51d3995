# libxlsxwriter, for the .xlsx files export writes.
build_xlsxwriter() {
    local src=$1 b=$work/build-xlsxwriter
    rm -rf "$b"
    cmake -G Ninja -S "$src" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DLIBRARY_WINDOWS_SYSROOT="$sysroot" -DCMAKE_INSTALL_PREFIX="$sysroot" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--no-insert-timestamp -DBUILD_SHARED_LIBS=ON &&
        cmake --build "$b" -j"$jobs" &&
        cmake --install "$b"
}
