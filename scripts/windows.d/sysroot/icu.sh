# ICU, for the Chinese (pinyin) collation Qt's QCollator gives on Linux; without it Qt on Windows
# sorts through the system's own rules, which differ. ICU cross-builds with its tools built for
# this machine first.
build_icu() {
    local src=$1/source host=$work/build-icu-host cross=$work/build-icu
    rm -rf "$host" "$cross" && mkdir -p "$host" "$cross"
    local options=(--disable-tests --disable-samples --disable-extras --disable-layoutex)
    (cd "$host" && "$src/configure" "${options[@]}" && make -j"$jobs")
    (cd "$cross" && "$src/configure" --host=$triplet CC=$cc CXX=$cxx LDFLAGS=-Wl,--no-insert-timestamp \
        --with-cross-build="$host" --prefix="$sysroot" "${options[@]}" --disable-tools &&
        make -j"$jobs" && make install)
}
