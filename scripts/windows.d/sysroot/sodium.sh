# libsodium. autogen.sh would fetch config.guess from the web; autoreconf takes the system's.
build_sodium() {
    local src=$1 b=$work/build-sodium
    rm -rf "$b" && mkdir -p "$b"
    [ -x "$src/configure" ] || (cd "$src" && autoreconf -if >/dev/null 2>&1)
    (cd "$b" && "$src/configure" -q --host=$triplet CC=$cc LDFLAGS=-Wl,--no-insert-timestamp \
        --prefix="$sysroot" --disable-static >/dev/null &&
        make -s -j"$jobs" >/dev/null && make -s install >/dev/null)
}
