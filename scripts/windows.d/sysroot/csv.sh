# libcsv, the CSV reader: one C file, linked in statically.
build_csv() {
    local src=$1 b=$work/build-csv
    rm -rf "$b" && mkdir -p "$b" "$sysroot/lib" "$sysroot/include"
    $cc -O2 -c -o "$b/libcsv.o" "$src/libcsv.c"
    $triplet-ar rcsD "$sysroot/lib/libcsv.a" "$b/libcsv.o"
    cp "$src/csv.h" "$sysroot/include/"
}
