# FreeXL, for .xls files: one C file, whose iconv() comes from iconv.c beside this recipe, on
# Windows' own code pages.
build_freexl() {
    local src=$1 b=$work/build-freexl version
    rm -rf "$b" && mkdir -p "$b" "$sysroot/bin" "$sysroot/lib/pkgconfig" "$sysroot/include"
    version=$(sed -n 's/^AC_INIT(FreeXL, *\[\?\([0-9.]*\).*/\1/p' "$src/configure.ac")
    cp "$here/sysroot/iconv.h" "$b/iconv.h"
    : >"$b/localcharset.h"
    : >"$b/config.h"
    $cc -O2 -DDLL_EXPORT -DVERSION="\"$version\"" -I"$b" -I"$src/headers" -shared \
        -o "$sysroot/bin/libfreexl-1.dll" "$src/src/freexl.c" "$here/sysroot/iconv.c" \
        -Wl,--no-insert-timestamp -Wl,--out-implib,"$sysroot/lib/libfreexl.dll.a"
    cp "$src/headers/freexl.h" "$sysroot/include/"
    cat >"$sysroot/lib/pkgconfig/freexl.pc" <<PC
prefix=$sysroot
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: freexl
Description: a simple library extracting data from .xls (Excel BIFF) files
Version: $version
Libs: -L\${libdir} -lfreexl
Cflags: -I\${includedir}
PC
}
