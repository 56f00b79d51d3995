# Qt (qtbase). Debian's tarball leaves out wintab (no tablet events) and the bundled SQLite (Qt's
# SQL module is not used here); OpenGL, D-Bus and OpenSSL are not needed either. PCRE2 runs
# without its JIT: MinGW frees a thread's thread_local storage before the destructor of Qt's
# per-thread JIT stack runs, and a thread that matched then crashes as it ends. rcc stamps each
# resource with the source's date (SOURCE_DATE_EPOCH), not the build's; the MIME database is
# compressed by Qt's own script, whose gzip header holds no time (CMake's archiving writes the clock).
build_qt() {
    local src=$1 b=$work/build-qt
    rm -rf "$b"
    cmake -G Ninja -S "$src" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DLIBRARY_WINDOWS_SYSROOT="$sysroot" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$sysroot" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-DPCRE2_DISABLE_JIT \
        -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--no-insert-timestamp -DCMAKE_MODULE_LINKER_FLAGS=-Wl,--no-insert-timestamp \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_icu=ON -DICU_ROOT="$sysroot" \
        -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_tabletevent=OFF \
        -DFEATURE_openssl=OFF -DINPUT_openssl=no -DINPUT_opengl=no \
        -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_doubleconversion=OFF -DQT_AVOID_CMAKE_ARCHIVING_API=ON &&
        SOURCE_DATE_EPOCH=$(source_epoch "$src") cmake --build "$b" -j"$jobs" &&
        cmake --install "$b"
}
