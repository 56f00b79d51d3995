# SQLite. The full tree does not cross-configure; its amalgamation is generated on the host, then
# compiled with MinGW, with the options Debian builds its own libsqlite3 with, so that both
# programs see the same SQLite.
build_sqlite() {
    local src=$1 b=$work/build-sqlite version options
    rm -rf "$b" && mkdir -p "$b"
    (cd "$b" && "$src/configure" -q >/dev/null && make -s sqlite3.c sqlite3.h sqlite3ext.h >/dev/null)
    mkdir -p "$sysroot/bin" "$sysroot/lib/pkgconfig" "$sysroot/include"
    version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$b/sqlite3.h")
    options=$(sed -n '/^export CFLAGS += -O2/,/[^\\]$/p' "$src/debian/rules" | grep -o -- '-DSQLITE_[A-Z0-9_]*\(=[0-9]*\)\?')
    # shellcheck disable=SC2086
    $cc -O2 -fno-strict-aliasing $options -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_MATH_FUNCTIONS \
        -shared -o "$sysroot/bin/sqlite3.dll" "$b/sqlite3.c" \
        -Wl,--no-insert-timestamp -Wl,--out-implib,"$sysroot/lib/libsqlite3.dll.a"
    cp "$b/sqlite3.h" "$b/sqlite3ext.h" "$sysroot/include/"
    cat >"$sysroot/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$sysroot
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC
}
