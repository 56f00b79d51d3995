# libolecf, the .xls files' compound-file container (OLE2), on the Windows API, with the libyal
# companions (libbfio, libcerror, …) from its own tarball, built into its DLL. No threads (their
# code names Windows headers in capitals, which MinGW spells in lower case): a file is read on
# one thread. The library alone:
# no tools, no Python, no translations.
build_olecf() {
    local src=$1 b=$work/build-olecf
    # Its companions find their generated headers in the source tree only: built in a copy of it.
    rm -rf "$b" && cp -a "$src" "$b"
    (cd "$b" && ./configure -q --host=$triplet CC=$cc --prefix="$sysroot" --enable-winapi --disable-multi-threading-support \
        --disable-static --disable-nls --disable-python --disable-python2 --disable-python3 \
        --with-libbfio=no --with-libcerror=no --with-libcthreads=no --with-libcdata=no \
        --with-libclocale=no --with-libcnotify=no --with-libcsplit=no --with-libuna=no --with-libcfile=no \
        --with-libcpath=no --with-libfdatetime=no --with-libfguid=no --with-libfole=no --with-libfvalue=no \
        --with-libfwps=no --without-libiconv-prefix --without-libintl-prefix &&
        make -s -j"$jobs" -C include && make -s -j"$jobs" -C common &&
        for dir in libcerror libcthreads libcdata libclocale libcnotify libcsplit libuna libcfile libcpath \
            libbfio libfdatetime libfguid libfole libfvalue libfwps; do make -s -j"$jobs" -C $dir || return 1; done &&
        make -s -j"$jobs" -C libolecf LDFLAGS="-no-undefined -Wl,--no-insert-timestamp" &&
        make -s -C libolecf install && make -s -C include install && make -s install-pkgconfigDATA)
}
