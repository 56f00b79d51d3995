# OpenSSL, for libpq's TLS: the server store's traffic is encrypted and the server's certificate
# checked (sslmode=verify-full). Only the libraries are built and installed.
# The folders it reads openssl.cnf, engines and providers from are compiled in: a folder under
# Common Files, which only an administrator may make, never one of the build machine's (on
# Windows such a path has no drive and means a folder on the current one, which anyone may create).
# Configure takes a drive letter for a relative path, so they are given to make.
build_openssl() {
    local src=$1 b=$work/build-openssl dir='C:/Program Files/Common Files/SchoolLibrary/ssl'
    rm -rf "$b" && mkdir -p "$b"
    # "built on" in OpenSSL_version() is the source's date, not the build's.
    local SOURCE_DATE_EPOCH
    SOURCE_DATE_EPOCH=$(source_epoch "$src")
    export SOURCE_DATE_EPOCH
    (cd "$b" && CC=$cc RC=$triplet-windres AR=$triplet-ar RANLIB=$triplet-ranlib \
        "$src/Configure" mingw64 shared no-tests no-module no-legacy \
        --prefix="$sysroot" --libdir=lib -Wl,--no-insert-timestamp &&
        make -j"$jobs" build_libs OPENSSLDIR="$dir" ENGINESDIR="$dir/engines-3" MODULESDIR="$dir/ossl-modules" &&
        make install_dev install_runtime_libs)
}
