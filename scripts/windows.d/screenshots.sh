# Screenshots under Wine, on an X display: the installer's pages, the program the finish page starts
# (the installed one), its login window with Qt's own Chinese context menu, and the main window.
# Into docs/screenshots/windows-*.png.

take_screenshots() {
    local version setup
    version=$(project_version)
    setup=$dist/school-library-$version-setup.exe
    [ -f "$setup" ] || collect_dist
    prepare_wine
    wine reg delete 'HKCU\Environment' /v QT_QPA_PLATFORM /f >/dev/null 2>&1 || true
    local shots=$root/docs/screenshots display password=Shots-2026
    display=$(free_display)
    mkdir -p "$shots"
    rm -rf "$installed_dir" "$data_dir"
    say "screenshots into $shots"
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    sleep 2
    export DISPLAY=$display
    shot() { sleep "${2:-3}"; import -display "$display" -window root "$shots/windows-$1.png"; }
    wine explorer /desktop=library,1024x768 "$setup" >"$work/screens.log" 2>&1 &
    shot installer-1-welcome 10
    xdotool key Return
    # The files are copied; then the page that makes the library.
    shot installer-2-library 15
    xdotool type --delay 60 "$password"
    xdotool key Tab
    xdotool type --delay 60 "$password"
    shot installer-3-library-typed 1
    xdotool key Return
    shot installer-4-finish 10
    wineserver -k || true
    # The program as the installed shortcut starts it, on a library the silent install made.
    rm -rf "$installed_dir" "$data_dir"
    local handover=$work/handover
    rm -rf "$handover" && mkdir -m 700 "$handover"
    (umask 077 && printf '%s\r\n' "$password" >"$handover/password")
    wine "$setup" /S "/PASSWORDFILE=$(windows_path "$handover/password")"
    wineserver -w
    wine explorer /desktop=library,1024x768 "$(shortcut_target "$start_menu_link")" >>"$work/screens.log" 2>&1 &
    shot program-1-login 15
    xdotool type --delay 60 administrator
    xdotool key shift+F10
    shot program-2-context-menu 2
    xdotool key Escape
    xdotool key Tab
    xdotool type --delay 60 "$password"
    xdotool key Return
    shot program-3-main 6
    wineserver -k || true
    kill $xvfb 2>/dev/null || true
    wait $xvfb 2>/dev/null || true
    unset DISPLAY
    ls -l "$shots"/windows-*.png
}
