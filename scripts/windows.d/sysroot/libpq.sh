# PostgreSQL's client library, for the server store, with OpenSSL. MinGW is one of PostgreSQL's
# own platforms; only what libpq needs is built. The system's pg_service.conf, read for a service
# found nowhere else, is looked for in a folder under Common Files, which only an administrator may
# make (the build's sysconfdir would be a folder on the current drive that anyone may create).
build_libpq() {
    local src=$1 b=$work/build-libpq
    rm -rf "$b" && mkdir -p "$b/bin"
    # The DLL's version resource numbers its build by `date '+%y%j'`: the source's day instead.
    printf '#!/bin/sh\nexec /bin/date -u -d "@%s" "$@"\n' "$(source_epoch "$src")" >"$b/bin/date"
    chmod +x "$b/bin/date"
    (cd "$b" && PATH=$b/bin:$PATH && "$src/configure" -q --host=$triplet CC=$cc CPPFLAGS=-I"$sysroot/include" \
        LDFLAGS="-L$sysroot/lib -Wl,--no-insert-timestamp" --prefix="$sysroot" \
        --without-readline --without-zlib --without-icu --with-openssl --without-gssapi --without-ldap &&
        make -s -C src/include &&
        make -s -j"$jobs" -C src/common &&
        make -s -j"$jobs" -C src/port sysconfdir='C:/Program Files/Common Files/SchoolLibrary/postgresql' &&
        make -s -j"$jobs" -C src/interfaces/libpq &&
        make -s -C src/include install &&
        make -s -C src/interfaces/libpq install)
}
