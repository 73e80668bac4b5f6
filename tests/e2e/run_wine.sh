#!/usr/bin/env bash
# The program built for Windows, under wine on a private X server (wine's X11
# driver) with openbox, driven from outside by keys and the window manager's
# close, in a wine prefix of its own that is ended with the run.
# Then a logout as Windows makes one (ENDSESSION.EXE): refused while passwords
# would be lost and the user answers "No", agreed once they are saved, and the
# program ended by it.
#   run_wine.sh PROGRAM.EXE OUTPUT-DIR ENDSESSION.EXE [DLL-FOLDER]
# DLL-FOLDER, where Qt's DLLs are when they are not beside the program, goes on
# wine's PATH.
set -u
prog=$1
out=$2
endsession=$3
dlls=${4:-}
mkdir -p "$out"

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
in_own_session "$@"

needs Xvfb:xvfb openbox:openbox xdotool:xdotool wmctrl:wmctrl xclip:xclip /usr/lib/wine/wine64:wine64
skip_if_missing "the end-to-end test under wine"

begin_checks
. "$here/wine.sh"
start_wine_desktop "$out"
[ -z "$dlls" ] || export WINEPATH="Z:$dlls"

keys() {
    xdotool key --clearmodifiers --delay 80 "$@"
    sleep 0.5
}
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }

# start_program: starts the program in the work folder, waits for its window
# and gives it the keyboard; `win` is the window.
start_program() {
    (cd "$work" && exec "$wine" "$prog") >>"$out/program.log" 2>&1 &
    prog_pid=$!
    wait_for_window || return 1
    sleep 1
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    sleep 0.5
}
if ! start_program; then
    fail "the window \"Zentrel 3\" did not appear (see $out/program.log)"
    end_checks "wine end-to-end"
    exit 1
fi
pass "the window \"Zentrel 3\" opened"

# The window opens with the focus in the size box; the focus then goes to the
# two check boxes, the list, "Generate", "Clear" and "Save All" ("Save" is off
# until a row is clicked).
keys Return Return Return
keys Tab Tab Tab Tab Tab Tab space
for _ in $(seq 50); do [ -s "$work/Passwords.txt" ] && break; sleep 0.1; done
lines=$(wc -l <"$work/Passwords.txt" 2>/dev/null || echo 0)
crlf=$(grep -c $'^[0-9a-zA-Z]\{8,\}\r$' "$work/Passwords.txt" 2>/dev/null)
if [ "$lines" = 3 ] && [ "$crlf" = 3 ] && [ "$(tail -c 2 "$work/Passwords.txt" | od -An -tx1 | tr -d ' ')" = 0d0a ]; then
    pass "three Returns and Space on \"Save All\" wrote three lines ending in CR LF"
else
    fail "Passwords.txt holds $lines lines, $crlf of them a password and CR LF: $(od -c "$work/Passwords.txt" 2>/dev/null | head -n 3 | tr '\n' ' ')"
fi

# Back into the list, whose first row is the current one: Ctrl+C copies it.
keys shift+Tab shift+Tab shift+Tab
keys ctrl+c
copied_at=$(date +%s%N)
copy=$(clipboard)
targets=$(timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null | paste -sd' ')
echo "clipboard targets as X sees them: $targets"
if [ -n "$copy" ] && grep -qxF "$copy"$'\r' "$work/Passwords.txt"; then
    pass "Ctrl+C put a saved password on the clipboard"
else
    fail "the clipboard held '${copy:0:30}' after Ctrl+C on the list"
fi
at 12
after=$(clipboard)
if [ -n "$copy" ] && [ "$after" != "$copy" ] && [ -z "$after" ]; then
    pass "12 s after the copy the clipboard is empty"
else
    fail "12 s after the copy the clipboard held '${after:0:30}'"
fi

# Closed as a window manager closes a window (WM_DELETE_WINDOW).
wmctrl -i -c "$win"
expect_exit_zero "closed by the window manager" "its window was closed"

# A logout with three passwords whose save failed (a folder where the file
# goes): it is refused at once, with the question a close asks left open, and
# "No" (Escape) keeps the program; saved, the next logout is agreed to at
# once, and ends the program.
# Passwords never saved are not asked about, as at a close.
rm -f "$work/Passwords.txt"
if start_program; then
    keys Return Return Return
    mkdir "$work/Passwords.txt"
    keys Tab Tab Tab Tab Tab Tab space
    "$wine" "$endsession" >"$work/first-logout" 2>>"$out/endsession.log" &
    logout_pid=$!
    question=
    for _ in $(seq 100); do
        question=$(xdotool search --onlyvisible --name '^Zentrel 3$' 2>/dev/null | grep -vx "$win" | head -n 1)
        [ -n "$question" ] && break
        sleep 0.1
    done
    # The refusal comes while the question waits for its answer.
    for _ in $(seq 100); do kill -0 "$logout_pid" 2>/dev/null || break; sleep 0.1; done
    refused_unanswered=
    ! kill -0 "$logout_pid" 2>/dev/null && [ -n "$question" ] &&
        xdotool search --onlyvisible --name '^Zentrel 3$' 2>/dev/null | grep -qx "$question" && refused_unanswered=yes
    [ -n "$question" ] && sleep 0.5 && xdotool key --window "$question" Escape
    wait "$logout_pid"
    sleep 0.5
    if [ -n "$refused_unanswered" ] && [ "$(tr -d '\r' <"$work/first-logout" | paste -sd' ')" = "refused open" ] &&
        kill -0 "$prog_pid" 2>/dev/null; then
        pass "a logout with passwords not saved is refused as the question opens, and \"No\" keeps the program"
    else
        fail "the first logout: question window '${question}', refused before the answer: '${refused_unanswered:-no}', answer '$(tr -d '\r' <"$work/first-logout")'"
    fi
    rmdir "$work/Passwords.txt"
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    sleep 0.5
    # The focus is back on "Save All".
    keys space
    answer=$("$wine" "$endsession" 2>>"$out/endsession.log" | tr -d '\r' | paste -sd' ')
    lines=$(grep -c $'\r$' "$work/Passwords.txt" 2>/dev/null)
    # Windows ends the process as soon as WM_ENDSESSION returns: the window
    # must be gone by then.
    if [ "$answer" = "agreed closed" ] && [ "$lines" = 3 ]; then
        pass "once they are saved, the logout is agreed to, and the window is closed by the time it ends"
    else
        fail "the second logout: answer '$answer', $lines lines in Passwords.txt"
    fi
    expect_exit_zero "ended by the logout" "the session ended"
else
    fail "the window did not appear for the logout run (see $out/program.log)"
fi
end_checks "wine end-to-end"
