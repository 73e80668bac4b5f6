#!/usr/bin/env bash
# The Windows installer under wine, on a private X server with openbox, in a
# wine prefix of its own that is ended with the run: a silent install puts the
# program, its Start-menu entry and its entry under installed apps in place;
# the Start-menu entry opens the window, with the user's Documents as the
# working folder; a silent uninstall takes all three away again.
#   run_installer.sh INSTALLER.EXE OUTPUT-DIR
set -u
installer=$1
out=$2
mkdir -p "$out"

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
in_own_session "$@"

needs Xvfb:xvfb openbox:openbox xdotool:xdotool wmctrl:wmctrl /usr/lib/wine/wine64:wine64
skip_if_missing "the installer test under wine"

begin_checks
. "$here/wine.sh"
start_wine_desktop "$out"
unset WINEPATH

# The folders as wine names them for this user, as Unix paths.
unix_folder() { "$wine" winepath -u "$("$wine" cmd /c echo "$1" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
programs=$(unix_folder '%LOCALAPPDATA%')/Programs/Zentrel
start_menu=$(unix_folder '%APPDATA%')/Microsoft/Windows/Start\ Menu/Programs
documents=$("$wine" winepath -u "$("$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' /v Personal 2>/dev/null | sed -n 's/.*REG_SZ *//p' | tr -d '\r')" 2>/dev/null)
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zentrel'
echo "programs: $programs; Start menu: $start_menu; Documents: $documents"

"$wine" "$installer" /S >"$out/install.log" 2>&1
status=$?
if [ "$status" -eq 0 ] && [ -f "$programs/zentrel.exe" ] && [ -f "$programs/platforms/qwindows.dll" ] &&
    [ -f "$programs/Uninstall.exe" ]; then
    pass "a silent install put the program in $programs"
else
    fail "a silent install (status $status) left: $(ls "$programs" 2>&1 | paste -sd' ')"
fi
[ -f "$start_menu/Zentrel 3.lnk" ] && pass "the Start-menu entry is there" ||
    fail "no Start-menu entry in $start_menu: $(ls "$start_menu" 2>&1 | paste -sd' ')"
uninstall=$("$wine" reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
[ -n "$uninstall" ] && pass "installed apps list it, uninstalled by $uninstall" || fail "no entry under $key"

# Opened as the Start menu opens it: through its shortcut.
rm -f "$documents/Passwords.txt"
(cd "$work" && exec "$wine" start /wait /unix "$start_menu/Zentrel 3.lnk") >"$out/program.log" 2>&1 &
prog_pid=$!
if wait_for_window; then
    pass "the installed program opened its window"
    sleep 1
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    sleep 0.5
    xdotool key --clearmodifiers --delay 80 Return Tab Tab Tab Tab Tab Tab space
    for _ in $(seq 50); do [ -s "$documents/Passwords.txt" ] && break; sleep 0.1; done
    [ -s "$documents/Passwords.txt" ] && pass "its Passwords.txt went to Documents" ||
        fail "no Passwords.txt in $documents; in the run's folder: $(ls "$work" | paste -sd' ')"
    wmctrl -i -c "$win"
    expect_exit_zero "the installed program, closed" "its window was closed"
else
    fail "the installed program's window did not appear (see $out/program.log)"
fi

# The uninstaller runs from a copy of itself in the temporary folder, and the
# command returns at once: its work is waited for.
"$wine" "$(unix_folder '%LOCALAPPDATA%')/Programs/Zentrel/Uninstall.exe" /S >"$out/uninstall.log" 2>&1
for _ in $(seq 100); do [ -e "$programs" ] || [ -e "$start_menu/Zentrel 3.lnk" ] || break; sleep 0.2; done
if [ ! -e "$programs" ] && [ ! -e "$start_menu/Zentrel 3.lnk" ] && ! "$wine" reg query "$key" >/dev/null 2>&1; then
    pass "a silent uninstall took the program, its Start-menu entry and its entry away"
else
    fail "after a silent uninstall: $(ls "$programs" 2>&1 | paste -sd' '); $(ls "$start_menu" 2>&1 | paste -sd' ')"
fi
[ -f "$documents/Passwords.txt" ] && pass "Passwords.txt stays" || fail "Passwords.txt went with the program"
end_checks "installer under wine"
