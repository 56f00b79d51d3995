# YAZ, for the MARC records (ISO 2709 to MARCXML; MARC-8 with its own tables). Its thread code
# does not build with MinGW's pthreads and its character sets beyond its own come from iconv,
# which Windows lacks: GBK and GB18030 records pass through it as bytes and are decoded by Qt, as
# on Linux. cql.c comes generated in the tarball (no bison). Only the library, a DLL on Winsock
# (YAZ_DLL while it is built), with no XML, TLS or ICU libraries of its own.
build_yaz() {
    local src=$1 b=$work/build-yaz
    rm -rf "$b" && mkdir -p "$b/src"
    # ZOOM appends a request it cannot encode to /tmp/apdu.txt: on Windows \tmp of the current
    # drive, a folder anyone may create. The build's own copy of that file (make takes it before
    # the source's) leaves the dump out; the failure is still told.
    sed 's|fopen("/tmp/apdu.txt", "a")|NULL|' "$src/src/zoom-z3950.c" >"$b/src/zoom-z3950.c"
    grep -q 'FILE \*outf = NULL;' "$b/src/zoom-z3950.c" || return 1
    (cd "$b" && "$src/configure" -q --host=$triplet CC=$cc CPPFLAGS=-DYAZ_DLL YACC=false LIBS=-lws2_32 --prefix="$sysroot" \
        --disable-threads --disable-static --without-iconv --without-xml2 --without-xslt --without-exslt \
        --without-gnutls --without-icu --without-memcached --without-redis --disable-tcpd &&
        make -s -j"$jobs" -C src libyaz.la LDFLAGS="-no-undefined -Wl,--no-insert-timestamp" &&
        make -s -C src install-libLTLIBRARIES install-pkgincludeHEADERS lib_LTLIBRARIES=libyaz.la &&
        make -s install-pkgconfigDATA pkgconfig_DATA=yaz.pc) || return 1
    # Its .pc asks for libexslt, which this build of it does not use.
    sed -i '/^Requires: libexslt/d' "$sysroot/lib/pkgconfig/yaz.pc"
}
