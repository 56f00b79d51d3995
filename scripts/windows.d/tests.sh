# The tests under Wine. The test programs are the build's; every program they start (library-admin)
# comes from the folder that ships, with nothing on the DLL search path but that folder and
# Windows' own: a DLL the folder lacks fails the tests here, as it would on a school's PC.

# A Wine prefix of its own under build-windows/, Chinese like the school's PCs.
prepare_wine() {
    # The machine's zh_CN.UTF-8 where it has one; else one of this build's own (LOCPATH), so that
    # the machine's locales stay as they are.
    if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
        if [ ! -d "$work/locale/zh_CN.UTF-8" ]; then
            say "generating the zh_CN.UTF-8 locale for Wine into $work/locale"
            mkdir -p "$work/locale"
            localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8"
        fi
        export LOCPATH=$work/locale
    fi
    export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        say "making the Wine prefix $WINEPREFIX"
        wine wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
    # Qt's offscreen platform draws with FreeType from a font directory of its own.
    mkdir -p "$work/fonts"
    cp -u /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$work/fonts/"
    # Wine's own fonts (Tahoma, and Marlett for the caption buttons), and the system font of a
    # Chinese Windows, Microsoft YaHei UI 9 pt, stood in for by Noto Sans CJK.
    cp -u /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    local face f key
    face=$(printf 'Microsoft YaHei UI' | iconv -t UTF-16LE | xxd -p | tr -d '\n')
    face=$face$(printf '%0*d' $((128 - ${#face})) 0)
    for f in "Microsoft YaHei UI" "Microsoft YaHei" SimSun; do
        wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$f" /d "Noto Sans CJK SC" /f >/dev/null 2>&1
    done
    # LOGFONTW: 9 pt at 96 dpi, normal (bold for captions), GB2312_CHARSET.
    for key in MenuFont MessageFont IconFont SmCaptionFont StatusFont CaptionFont; do
        local weight=90010000
        [ $key = CaptionFont ] && weight=BC020000
        wine reg add 'HKCU\Control Panel\Desktop\WindowMetrics' /v $key /t REG_BINARY \
            /d "F4FFFFFF000000000000000000000000${weight}0000008600000022$face" /f >/dev/null 2>&1
    done
    # Wine passes no QT_ variable from Unix on, so the tests' settings live in the prefix.
    wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
    wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >/dev/null 2>&1
    wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d "$(windows_path "$work/fonts")" /f >/dev/null 2>&1
    # Drive N: stands for a school's network drive: Wine reports its type as remote.
    mkdir -p "$work/network-drive"
    ln -sfn "$work/network-drive" "$WINEPREFIX/dosdevices/n:"
    wine reg add 'HKLM\Software\Wine\Drives' /v 'n:' /d network /f >/dev/null 2>&1
    # The drive types are read when the Wine server starts.
    wineserver -k || true
}

# The test programs are not shipped: each directory of them gets the DLLs they load beside them
# (Windows looks there first), Qt's translations as the shipped folder has them, and a qt.conf that
# shows Qt its plugins in the sysroot. Nothing goes
# on Wine's PATH, which the programs they start would inherit.
prepare_test_programs() {
    local dir dll exes
    while IFS= read -r dir; do
        exes=("$dir"/*.exe)
        for dll in $(dll_closure "${exes[@]}" | sort -u); do cp -u "$dll" "$dir/"; done
        printf '[Paths]\nPrefix=%s\n' "$(windows_path "$sysroot" | tr '\\' /)" >"$dir/qt.conf"
        # Qt's own translations where the shipped folder has them.
        mkdir -p "$dir/translations"
        cp -u "$dist/library/translations/"*.qm "$dir/translations/"
    done < <(find "$project" -name 'tst_*.exe' -printf '%h\n' | sort -u)
}

# A throw-away PostgreSQL server on 127.0.0.1 (Wine's programs reach no Unix socket) that speaks only
# TLS, with a certificate for "localhost" from a test certificate authority of its own. The service
# "library_test" (as scripts/pg-server names it for the Linux tests) asks for verify-full.
start_test_server() {
    local dir=$1 port=$2 bin
    bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    [ -n "$bin" ] || return 1
    rm -rf "$dir" && mkdir -p "$dir/tls"
    (cd "$dir/tls" &&
        openssl req -x509 -new -nodes -newkey rsa:2048 -days 2 -subj '/CN=library test CA' \
            -keyout ca.key -out ca.crt &&
        openssl req -new -nodes -newkey rsa:2048 -subj '/CN=localhost' -keyout server.key -out server.csr &&
        printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n' >server.ext &&
        openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
            -extfile server.ext -out server.crt) >"$dir/tls.log" 2>&1 || { cat "$dir/tls.log"; return 1; }
    chmod 600 "$dir/tls/server.key"
    local owner=()
    if [ "$(id -u)" -eq 0 ]; then
        chown -R postgres: "$dir"
        owner=(runuser -u postgres --)
    fi
    "${owner[@]}" "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C --no-sync \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log"; return 1; }
    # Only TLS; the fixtures' superuser logs in without a password, every other role (the
    # operators' own) with its password, as on a school's server.
    { echo "local all all trust"
      echo "hostnossl all all all reject"
      echo "hostssl all postgres 127.0.0.1/32 trust"
      echo "hostssl all all 127.0.0.1/32 scram-sha-256"; } >"$work/pg_hba.new"
    "${owner[@]}" cp "$work/pg_hba.new" "$dir/data/pg_hba.conf"
    rm "$work/pg_hba.new"
    "${owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "-c listen_addresses=127.0.0.1 \
        -p $port -c unix_socket_directories='$dir' -c fsync=off -c synchronous_commit=off \
        -c full_page_writes=off -c max_connections=200 -c ssl=on -c ssl_cert_file='$dir/tls/server.crt' \
        -c ssl_key_file='$dir/tls/server.key'" start >/dev/null || { cat "$dir/server.log"; return 1; }
    "${owner[@]}" "$bin/createdb" -h "$dir" -p "$port" -U postgres tls_check
    local ca
    ca=$(windows_path "$dir/tls/ca.crt")
    printf '[library_test]\nhost=localhost\nport=%s\nuser=postgres\ndbname=postgres\nsslmode=verify-full\nsslrootcert=%s\n' \
        "$port" "$ca" >"$dir/pg_service.conf"
    # A database of its own for the check of TLS, under the server's name and under a name its
    # certificate does not carry.
    printf '\n[library_tls]\nhost=localhost\nport=%s\nuser=postgres\ndbname=tls_check\nsslmode=verify-full\nsslrootcert=%s\n' \
        "$port" "$ca" >>"$dir/pg_service.conf"
    printf '\n[library_wrong_host]\nhost=127.0.0.1\nport=%s\nuser=postgres\ndbname=tls_check\nsslmode=verify-full\nsslrootcert=%s\n' \
        "$port" "$ca" >>"$dir/pg_service.conf"
    chmod 644 "$dir/pg_service.conf"
}

stop_test_server() {
    local dir=$1 bin
    bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    if [ -d "$dir/data" ]; then
        if [ "$(id -u)" -eq 0 ]; then
            runuser -u postgres -- "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
        else
            "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
        fi
    fi
    rm -rf "$dir"
}

# ctest's closing lines: "100% tests passed, 0 tests failed out of 40" and the time.
ctest_summary() { grep -E 'tests passed|Total Test time' "$1" | tr '\n' ' '; }

# TLS from the shipped library-admin: a check of the library over verify-full works; the same
# server under a host name its certificate does not carry is refused.
check_tls() {
    local server=$1 admin service_file ok=1 out
    admin=$(windows_path "$dist/library/library-admin.exe")
    service_file=$(windows_path "$server/pg_service.conf")
    out=$(printf 'tls-check-1\n' | PGSERVICEFILE=$service_file wine "$admin" create --server library_tls 2>&1) ||
        { echo "$out"; ok=0; }
    out=$(PGSERVICEFILE=$service_file wine "$admin" check --server library_tls 2>&1) || { echo "$out"; ok=0; }
    if out=$(PGSERVICEFILE=$service_file wine "$admin" check --server library_wrong_host 2>&1); then
        echo "a server whose certificate names another host was accepted"; ok=0
    elif ! grep -q 'does not match host name' <<<"$out"; then
        echo "$out"; ok=0
    fi
    if [ $ok -eq 1 ]; then
        summary+=("TLS: verify-full to localhost connects; the same server as 127.0.0.1 is refused (certificate for another host)")
    else
        summary+=("TLS: FAILED"); failed=1
    fi
}

run_tests() {
    [ -f "$project/build.ninja" ] || build_project
    [ -f "$dist/library/library-admin.exe" ] || collect_dist
    prepare_wine
    prepare_test_programs
    unset WINEPATH
    say "the tests under Wine (offscreen platform), the programs from $dist/library"
    export LIBRARY_TEST_NETWORK_DIR='N:\' LIBRARY_TEST_NETWORK_KIND='网络驱动器 N:'
    local status=0
    (cd "$project" && ctest --output-on-failure -j"$jobs" --timeout 900) 2>&1 | tee "$work/wine-tests.log" || status=$?
    summary+=("tests on the library file, under Wine: $(ctest_summary "$work/wine-tests.log")")
    # Then, as on Linux, the tests labelled server again on a server, here over TLS.
    if grep -qs '^LIBRARY_WITH_POSTGRESQL:BOOL=ON' "$project/CMakeCache.txt" &&
        compgen -G '/usr/lib/postgresql/*/bin/initdb' >/dev/null; then
        local server=$work/pg-server port
        port=$(free_port)
        say "the tests labelled server again, on a PostgreSQL server on localhost:$port over TLS (verify-full)"
        trap 'stop_test_server "$server"' EXIT
        start_test_server "$server" "$port"
        (cd "$project" && LIBRARY_TEST_PGSERVICE=library_test PGSERVICEFILE="$(windows_path "$server/pg_service.conf")" \
            ctest -L server --output-on-failure -j"$jobs" --timeout 900) 2>&1 | tee "$work/wine-server-tests.log" ||
            status=$?
        summary+=("tests on the server store over TLS, under Wine: $(ctest_summary "$work/wine-server-tests.log")")
        check_tls "$server"
        stop_test_server "$server"
        trap - EXIT
    fi
    [ $status -eq 0 ] || failed=1
}
