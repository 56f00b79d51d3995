# OpenSSL, for libpq's TLS: the server store's traffic is encrypted and the server's certificate
# checked (sslmode=verify-full). Only the libraries are built and installed.
build_openssl() {
    local src=$1 b=$work/build-openssl
    rm -rf "$b" && mkdir -p "$b"
    (cd "$b" && CC=$cc RC=$triplet-windres AR=$triplet-ar RANLIB=$triplet-ranlib \
        "$src/Configure" mingw64 shared no-tests no-module no-legacy \
        --prefix="$sysroot" --libdir=lib --openssldir='C:/Windows/System32/OpenSSL-library' \
        -Wl,--no-insert-timestamp &&
        make -j"$jobs" build_libs && make install_dev install_runtime_libs)
}
