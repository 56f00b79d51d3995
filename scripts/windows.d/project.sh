# The program cross-built twice: the portable build (its library beside it, with the tests) and the
# installed build (its library under %ProgramData%, its settings beside the program under
# %ProgramFiles%); then the folder that ships, its zip and the installer.

installed_project=$work/project-installed
product=图书管理系统
# The files that ship; the exes' time stamps are off, the files' own come from the commit.
source_date_epoch() { git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0; }

configure_project() {
    local dir=$1
    shift
    cmake -G Ninja -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DLIBRARY_WINDOWS_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DLIBRARY_WERROR=ON "$@"
}

build_project() {
    [ -f "$sysroot/.parts/libpq" ] || build_sysroot
    say "cross-building the program and its tests into $project"
    # The tests start library-admin from the folder that ships; CMake puts Wine in front of each test.
    logged project-configure configure_project "$project" -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/wine \
        -DLIBRARY_TEST_PROGRAMS="$dist/library"
    grep -iE 'postgres|libpq' "$work/project-configure.log" || true
    cmake --build "$project" -j"$jobs"
    say "the installed build (library under %ProgramData%\\$product) into $installed_project"
    # STRING: a PATH given on the command line would be made absolute here.
    rm -f "$installed_project/CMakeCache.txt"
    logged installed-configure configure_project "$installed_project" -DBUILD_TESTING=OFF \
        -DLIBRARY_DATA_DIR:STRING="%ProgramData%/$product" -DLIBRARY_SETTINGS_DIR:STRING="%ProgramFiles%/$product"
    cmake --build "$installed_project" -j"$jobs" --target library library-admin library-tools
}

# The DLLs Windows itself has (and Wine with it): an import of anything else must be found in the
# sysroot or the MinGW runtime, or collecting the folder fails.
windows_system_dlls=" advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d3d11.dll d3d12.dll
    d3d9.dll dcomp.dll dwmapi.dll dwrite.dll d2d1.dll dxgi.dll gdi32.dll imm32.dll iphlpapi.dll kernel32.dll
    mpr.dll msvcrt.dll netapi32.dll shcore.dll ntdll.dll ole32.dll oleaut32.dll rpcrt4.dll secur32.dll setupapi.dll
    shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll winmm.dll winspool.drv ws2_32.dll
    wtsapi32.dll wldap32.dll normaliz.dll dnsapi.dll "

# Every DLL a Windows program or DLL needs that is not part of Windows itself: the sysroot's and the
# MinGW runtime's, found by their import tables.
dll_closure() {
    local queue=("$@") seen=" " file name dir found missing=()
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        for name in $($triplet-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
            case "$seen" in *" ${name,,} "*) continue ;; esac
            seen="$seen${name,,} "
            # Windows' names ignore case (libpq's import table says LIBPQ.dll).
            found=""
            for dir in "$sysroot/bin" "${mingw_runtime_dirs[@]}"; do
                found=$(find "$dir" -maxdepth 1 -iname "$name" -print -quit)
                [ -n "$found" ] && break
            done
            if [ -n "$found" ]; then
                echo "$found"
                queue+=("$found")
            elif [[ ${name,,} == api-ms-win-* || ${name,,} == ext-ms-* ||
                " $(echo $windows_system_dlls) " == *" ${name,,} "* ]]; then
                :
            else
                missing+=("$name (needed by ${file##*/})")
            fi
        done
    done
    if [ ${#missing[@]} -gt 0 ]; then
        printf 'a DLL is neither in the sysroot nor one of Windows: %s\n' "${missing[@]}" >&2
        return 1
    fi
}

# One folder of the programs and everything they load.
fill_program_folder() {
    local from=$1 out=$2 dll dlls
    rm -rf "$out"
    mkdir -p "$out/platforms" "$out/styles" "$out/translations"
    cp "$from/library.exe" "$from/library-admin.exe" "$from/library-tools.exe" "$out/"
    # qwindows for the program; qoffscreen for library-admin report, which paints a PDF on no screen.
    cp "$sysroot/plugins/platforms/qwindows.dll" "$sysroot/plugins/platforms/qoffscreen.dll" "$out/platforms/"
    cp "$sysroot/plugins/styles/qwindowsvistastyle.dll" "$out/styles/"
    cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$out/translations/"
    dlls=$(dll_closure "$out"/*.exe "$out"/platforms/*.dll "$out"/styles/*.dll | sort -u)
    for dll in $dlls; do cp "$dll" "$out/"; done
    find "$out" \( -name '*.exe' -o -name '*.dll' \) -print0 | xargs -0 $triplet-strip --strip-unneeded
}

write_readme() {
    local out=$1
    # Notepad reads UTF-8 with a byte order mark, and Windows lines end in CR LF.
    printf '\xef\xbb\xbf' >"$out/README.txt"
    sed 's/$/\r/' "$root/packaging/windows/README.txt" >>"$out/README.txt"
}

# No file that ships names a folder of this machine (the checkout, /tmp, /home): on Windows a path
# without a drive is a folder on the current drive, which any user may create and fill.
check_no_build_paths() {
    local file hits found="" checkout
    checkout=$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')
    while IFS= read -r -d '' file; do
        hits=$(strings -a "$file" | grep -E -e "$checkout" -e build-windows -e '(^|[^:A-Za-z])/(tmp|home)(/|$)' |
            sed "s|^|${file#"$root"/}: |" || true)
        [ -z "$hits" ] || found+=$hits$'\n'
    done < <(find "$@" -type f -print0)
    if [ -n "$found" ]; then
        printf 'a shipped file names a path of the build machine:\n%s\n' "$found" >&2
        return 1
    fi
    summary+=("build paths: none in the $(find "$@" -type f | wc -l) files that ship (strings finds no checkout path, build-windows, /tmp, /home)")
}

# Every file of a tree with the commit's time, then a zip whose entries are in a fixed order and
# carry no owner or extra time fields: two runs of one commit give the same bytes.
pin_times() { find "$1" -exec touch -h -d "@$(source_date_epoch)" {} +; }

collect_dist() {
    [ -f "$project/library.exe" ] && [ -f "$installed_project/library.exe" ] || build_project
    local version zip setup
    version=$(project_version)
    zip=$dist/school-library-$version-windows-x64.zip
    setup=$dist/school-library-$version-setup.exe
    say "collecting $dist/library, the zip and the installer"
    # strip stamps each exe and DLL it writes with the time, unless told the commit's.
    SOURCE_DATE_EPOCH=$(source_date_epoch)
    export SOURCE_DATE_EPOCH
    rm -rf "$dist"
    mkdir -p "$dist"
    fill_program_folder "$project" "$dist/library"
    write_readme "$dist/library"
    pin_times "$dist/library"
    (cd "$dist" && find library -print | LC_ALL=C sort | TZ=UTC zip -q -X -9 -D "$zip" -@)

    fill_program_folder "$installed_project" "$work/installed-folder"
    write_readme "$work/installed-folder"
    check_no_build_paths "$dist/library" "$work/installed-folder"
    pin_times "$work/installed-folder"
    logged makensis makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DPROGRAM_DIR="$work/installed-folder" \
        -DOUTFILE="$setup" -DICON="$project/windows/library.ico" "$root/packaging/windows/installer.nsi"
    pin_times "$dist"
    (cd "$dist" && sha256sum "${zip##*/}" "${setup##*/}" library/*.exe >SHA256SUMS)
    # Two runs of one commit (with nothing changed beside it) must give the same bytes.
    local same="" commit
    commit=$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)
    if [[ $commit != *-dirty && -f "$work/SHA256SUMS.$commit" ]]; then
        cmp -s "$dist/SHA256SUMS" "$work/SHA256SUMS.$commit" &&
            same="the same bytes as the last run of this commit" || same="NOT the same bytes as the last run of this commit"
    fi
    cp "$dist/SHA256SUMS" "$work/SHA256SUMS.$commit"
    summary+=("folder dist/windows/library: $(du -sh "$dist/library" | cut -f1) in $(find "$dist/library" -type f | wc -l) files; zip $(du -h "$zip" | cut -f1); installer $(du -h "$setup" | cut -f1)${same:+; $same}")
    printf '%s\n' "${summary[-1]}"
}
