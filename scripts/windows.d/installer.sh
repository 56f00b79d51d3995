# The installer's round trip under Wine: a silent install (/S) that makes the library, the program
# started from the Start-menu shortcut's target, a login and a loan made with it, a silent uninstall
# that keeps the library, and a second install over the kept library.

wine_c=$WINEPREFIX/drive_c
installed_dir="$wine_c/Program Files/图书管理系统"
data_dir="$wine_c/ProgramData/图书管理系统"
start_menu_link="$wine_c/ProgramData/Microsoft/Windows/Start Menu/Programs/图书管理系统.lnk"
tools_link="$wine_c/ProgramData/Microsoft/Windows/Start Menu/Programs/图书馆工具.lnk"
desktop_link="$wine_c/users/Public/Desktop/图书管理系统.lnk"

# The Windows path a shortcut points to: its LinkInfo's local base path (the .lnk format, [MS-SHLLINK]),
# in the ANSI code page Wine wrote it with.
shortcut_target() {
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 20)[0]
at = 76
if flags & 1:  # HasLinkTargetIDList
    at += 2 + struct.unpack_from("<H", data, at)[0]
assert flags & 2, "no LinkInfo"  # HasLinkInfo
info = data[at:]
header = struct.unpack_from("<I", info, 4)[0]
if header >= 0x24:  # a Unicode local base path
    offset = struct.unpack_from("<I", info, 28)[0]
    end = info.index(b"\0\0", offset)
    end += (end - offset) % 2
    print(info[offset:end].decode("utf-16-le"))
else:
    offset = struct.unpack_from("<I", info, 16)[0]
    print(info[offset:info.index(b"\0", offset)].decode("gbk"))
PY
}

unix_of() { winepath -u "$1" 2>/dev/null; }

# library-admin import's input: one reader and one book.
write_loan_fixture() {
    printf '借书证号,姓名,性别,身份,班级\r\nS1001,王小明,男,学生,高一(1)班\r\n' >"$1/readers.csv"
    printf '图书编号,ISBN,书名,作者\r\nB1001,978-7-02-000220-7,红楼梦,曹雪芹\r\n' >"$1/books.csv"
}

# The program on an X display under Wine, from the shortcut's target: the login, then a loan (the
# borrow window, Ctrl+B), as an operator would type them.
lend_with_the_program() {
    local program=$1 password=$2 display
    display=$(free_display)
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    sleep 2
    DISPLAY=$display wine explorer /desktop=library,1024x768 "$program" >"$work/installed-program.log" 2>&1 &
    # Wine draws its windows inside its own desktop window: there is no X window to wait for.
    sleep 15
    [ -z "${LIBRARY_SHOTS:-}" ] || import -display "$display" -window root "$LIBRARY_SHOTS/windows-installed-login.png"
    DISPLAY=$display xdotool type --delay 60 administrator
    DISPLAY=$display xdotool key Tab
    DISPLAY=$display xdotool type --delay 60 "$password"
    DISPLAY=$display xdotool key Return
    sleep 5
    [ -z "${LIBRARY_SHOTS:-}" ] || import -display "$display" -window root "$LIBRARY_SHOTS/windows-installed-main.png"
    DISPLAY=$display xdotool key ctrl+b
    sleep 3
    DISPLAY=$display xdotool type --delay 60 S1001
    DISPLAY=$display xdotool key Tab
    DISPLAY=$display xdotool type --delay 60 B1001
    DISPLAY=$display xdotool key Return
    sleep 3
    [ -z "${LIBRARY_SHOTS:-}" ] || import -display "$display" -window root "$LIBRARY_SHOTS/windows-installed-loan.png"
    DISPLAY=$display xdotool key Return
    sleep 1
    wineserver -k || true
    kill $xvfb 2>/dev/null || true
    wait $xvfb 2>/dev/null || true
}

# A silent install that makes no library says so: its exit code, and a log beside the installer
# (a copy of it in a folder of its own, so that dist/ stays as it was made).
silent_install_refusals() {
    local -n found=$1
    local dir=$work/silent-install status log
    rm -rf "$dir" && mkdir -p "$dir" && chmod 700 "$dir"
    cp "$setup" "$dir/"
    log=$dir/$(basename "$setup" .exe).log
    status=0
    wine "$dir/${setup##*/}" /S || status=$?
    wineserver -w
    [ "$status" -eq 3 ] || found+=("a silent install without a password file exited with $status, not 3")
    [ ! -e "$data_dir/libary.mdb" ] || found+=("a silent install without a password file made a library")
    grep -q '没有建立图书馆：静默安装要用 /PASSWORDFILE=文件' "$log" 2>/dev/null ||
        found+=("no log beside the installer says the password file was missing")
    # A password file whose first line is empty: library-admin refuses it, and its reason is logged.
    (umask 077 && printf '\r\nsecond\r\n' >"$dir/password")
    status=0
    wine "$dir/${setup##*/}" /S "/PASSWORDFILE=$(windows_path "$dir/password")" || status=$?
    wineserver -w
    [ "$status" -eq 2 ] || found+=("a silent install with a refused password file exited with $status, not 2")
    [ ! -e "$data_dir/libary.mdb" ] || found+=("a refused password file made a library")
    grep -q '^library-admin: 密码文件 .* 的第一行是空的。' "$log" 2>/dev/null ||
        found+=("the log beside the installer does not give library-admin's reason: $(cat "$log" 2>&1)")
    [ ${#found[@]} -gt 0 ] || summary+=("installer: a silent install without a password file exits 3, with a refused one 2, each with its reason in the log beside it")
}

installer_round_trip() {
    local version setup
    version=$(project_version)
    setup=$dist/school-library-$version-setup.exe
    [ -f "$setup" ] || collect_dist
    prepare_wine
    # The program on Windows' own platform, as a double-click starts it (the tests' setting is offscreen).
    wine reg delete 'HKCU\Environment' /v QT_QPA_PLATFORM /f >/dev/null 2>&1 || true
    say "the installer's round trip under Wine"
    local problems=() handover=$work/handover password=Install-2026
    rm -rf "$installed_dir" "$data_dir" "$handover" "$start_menu_link" "$desktop_link" "$tools_link"
    mkdir -p "$handover"
    chmod 700 "$handover"
    (umask 077 && printf '%s\r\n' "$password" >"$handover/password")
    silent_install_refusals problems
    local started=$SECONDS
    wine "$setup" /S "/PASSWORDFILE=$(windows_path "$handover/password")" || problems+=("the silent install exited with $?")
    wineserver -w
    local took=$((SECONDS - started))
    [ -f "$installed_dir/library.exe" ] || problems+=("no library.exe under Program Files")
    [ -f "$data_dir/libary.mdb" ] || problems+=("no library under ProgramData")
    [ ! -e "$handover/password" ] || problems+=("the password file was left behind")
    [ -f "$start_menu_link" ] || problems+=("no Start-menu shortcut")
    [ -f "$desktop_link" ] || problems+=("no desktop shortcut")
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SchoolLibrary' /v DisplayVersion 2>/dev/null |
        grep -q "$version" || problems+=("not listed in Apps & features")

    local admin="C:\\Program Files\\图书管理系统\\library-admin.exe" target=""
    [ ! -f "$start_menu_link" ] || target=$(shortcut_target "$start_menu_link") || true
    [ "$target" = 'C:\Program Files\图书管理系统\library.exe' ] || problems+=("the shortcut points to '$target'")
    local tools_target=""
    [ ! -f "$tools_link" ] || tools_target=$(shortcut_target "$tools_link") || true
    [ "$tools_target" = 'C:\Program Files\图书管理系统\library-tools.exe' ] ||
        problems+=("the tools' Start-menu shortcut points to '$tools_target'")
    write_loan_fixture "$handover"
    # The installed library-admin finds the installed library by itself: the directory it is given.
    wine "$admin" import readers "$(windows_path "$handover/readers.csv")" 'C:\ProgramData\图书管理系统' >/dev/null &&
        wine "$admin" import books "$(windows_path "$handover/books.csv")" 'C:\ProgramData\图书管理系统' >/dev/null ||
        problems+=("import into the installed library failed")
    if [ -n "$target" ]; then
        lend_with_the_program "$target" "$password"
    fi
    local loans
    loans=$(wine "$admin" export loans 'C:\ProgramData\图书管理系统' 2>/dev/null | tr -d '\r') || true
    grep -q '^S1001,王小明,高一(1)班,B1001,红楼梦,' <<<"$loans" || problems+=("no loan made with the installed program: $loans")

    wine "C:\\Program Files\\图书管理系统\\uninstall.exe" /S || problems+=("the silent uninstall exited with $?")
    wineserver -w
    [ ! -e "$installed_dir/library.exe" ] || problems+=("library.exe is still there after uninstalling")
    [ ! -e "$start_menu_link" ] || problems+=("the Start-menu shortcut is still there")
    [ ! -e "$tools_link" ] || problems+=("the tools' Start-menu shortcut is still there")
    [ -f "$data_dir/libary.mdb" ] || problems+=("uninstalling removed the library")
    ! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SchoolLibrary' >/dev/null 2>&1 ||
        problems+=("still listed in Apps & features")

    # Installed again over the kept library: the loan is still there.
    wine "$setup" /S || problems+=("the second install exited with $?")
    wineserver -w
    loans=$(wine "$admin" export loans 'C:\ProgramData\图书管理系统' 2>/dev/null | tr -d '\r') || true
    grep -q '^S1001,' <<<"$loans" || problems+=("the second install lost the loan")

    if [ ${#problems[@]} -eq 0 ]; then
        summary+=("installer: silent install ($took s), the shortcut's program lent a book, uninstalled with the library kept, installed again over it: passed")
    else
        printf 'installer: %s\n' "${problems[@]}"
        summary+=("installer round trip: FAILED (${#problems[@]} problems)")
        failed=1
    fi
}
