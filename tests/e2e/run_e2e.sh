#!/usr/bin/env bash
# Uses the real program as a person would: under a real X server and window
# manager, with pointer clicks, keys and the window manager's close, nothing inside.
#   run_e2e.sh PROGRAM GRABWINDOW OUTPUT-DIR [put-back]
# With put-back it also waits for the clear 10 s after the last copy and checks
# that the image copied before is back: one suite does, for all of them.
set -u
prog=$1
grab=$2
out=$3
put_back=${4:-}
mkdir -p "$out"

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
in_own_session "$@"

needs Xvfb:xvfb openbox:openbox xdotool:xdotool xprop:x11-utils wmctrl:wmctrl xclip:xclip
# The system's Python, where the distribution's X library is, not one a
# version manager put first on the PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -c 'import Xlib' 2>/dev/null || missing+=(python3-xlib)
skip_if_missing "the end-to-end test"

# The runs find windows by their English titles.
begin_checks
start_xvfb 1280x1024x24 "$out/xvfb.log" || exit 1
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
start_openbox "$out/openbox.log" || exit 1
echo "X server $DISPLAY with openbox"

win=
prog_env=() # what `env` sets or unsets for the next program started
# start_program ARGS...: starts the program in the work directory and waits for its window.
start_program() {
    (cd "$work" && exec env ${prog_env[@]+"${prog_env[@]}"} "$prog" "$@") >>"$out/program.log" 2>&1 &
    prog_pid=$!
    win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zentrel 3$' | head -n 1)
    [ -n "$win" ] || return 1
    sleep 0.5 # let the first frame settle
    eval "$(xdotool getwindowgeometry --shell "$win")"
}

# click X Y: a pointer click at X, Y inside the window; negative values count from the right or bottom.
click() {
    local x=$1 y=$2
    ((x < 0)) && x=$((WIDTH + x))
    ((y < 0)) && y=$((HEIGHT + y))
    xdotool mousemove --window "$win" "$x" "$y" click 1
    sleep 0.3
}

about_showing() { xdotool search --onlyvisible --name '^About Zentrel$' >/dev/null 2>&1; }

# close_and_expect_zero WHAT: closes the window as the window manager does (WM_DELETE_WINDOW).
close_and_expect_zero() {
    wmctrl -i -c "$win"
    expect_exit_zero "$1" "its window was closed"
}

# check_fixed_size PREFIX: the window manager is told one size, as minimum and maximum.
check_fixed_size() {
    local hints min max
    hints=$(xprop -id "$win" WM_NORMAL_HINTS)
    min=$(sed -n 's/.*minimum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
    max=$(sed -n 's/.*maximum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
    if [ -n "$min" ] && [ "$min" = "$max" ]; then
        pass "${1}size hints fix the size ($min)"
    else
        fail "${1}size hints allow resizing: minimum '$min', maximum '$max'"
    fi
}

# The buttons sit at fixed places measured from the window's bottom edge.
generate_x=50 generate_y=-82
save_all_x=137 save_all_y=-51
about_y=-16

# First run: generate three, save them all, take a picture, close.
if start_program; then
    pass "the window titled \"Zentrel 3\" appears"
    check_fixed_size ""

    for _ in 1 2 3; do click $generate_x $generate_y; done
    click $save_all_x $save_all_y
    # The save runs beside the window: on a busy machine it may land later.
    for _ in $(seq 50); do [ -s "$work/Passwords.txt" ] && break; sleep 0.1; done
    if [ -f "$work/Passwords.txt" ] && [ "$(wc -l <"$work/Passwords.txt")" -eq 3 ] &&
        ! grep -qvE '^[0-9a-zA-Z]{15}$' "$work/Passwords.txt"; then
        pass "Passwords.txt holds three lines of 15 digits and letters"
    else
        fail "Passwords.txt is not three lines of 15 digits and letters: $(cat "$work/Passwords.txt" 2>&1 | wc -l) lines"
    fi
    if shot=$("$grab" "$win" "$out/screenshot.png" 2>>"$out/program.log"); then
        pass "screenshot shows the window ($shot): $out/screenshot.png"
    else
        fail "screenshot is blank or missing: $shot"
    fi

    # Left to right, the left end of the status bar holds no About button.
    click 12 $about_y
    about_showing && fail "the About box opened from the left end" || pass "nothing opens at the status bar's left end"
    close_and_expect_zero "closed by the window manager"
else
    fail "the window titled \"Zentrel 3\" did not appear (see $out/program.log)"
fi

# Second run: a toolkit option mirrors the layout, so the About button sits at
# the left end; close the main window while the About box shows.
if start_program -reverse -style Fusion; then
    pass "the program accepts the toolkit's options -reverse and -style"
    click 12 $about_y
    if about_showing; then
        pass "-reverse moved the About button to the left end, and it opens the About box"
    else
        fail "no About box from the left end under -reverse"
    fi
    close_and_expect_zero "closed while the About box shows"
    about_showing && fail "the About box outlived the program" || true
else
    fail "the window did not appear with -reverse -style Fusion (see $out/program.log)"
fi

# Third run: the keyboard alone. The window opens with the focus in the size
# box; the focus then goes size box, the two check boxes, the list, and the
# enabled buttons: "Generate", "Clear" ("Save" is off until a row is clicked),
# "Save All".
keys() {
    xdotool key --clearmodifiers --delay 80 "$@"
    sleep 0.4
}
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
rm -f "$work/Passwords.txt"
# An image another program copied before: the clear 10 s after the last copy
# must put it back as the image it was.
echo iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg== |
    base64 -d >"$out/earlier.png"
if start_program; then
    xclip -selection clipboard -t image/png -i "$out/earlier.png" 2>/dev/null &
    sleep 0.3
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    sleep 0.3
    # A length typed and taken by Return, then keypad Enter: two rows of 20.
    keys ctrl+a 2 0 Return
    keys KP_Enter
    # Into the list, where Return does nothing; Ctrl+C copies the first row.
    keys Tab Tab Tab Return
    keys ctrl+c
    first=$(clipboard)
    # Shift+F10 and the Menu key open a row's menu; Down and Return take its "Copy".
    keys Down shift+F10
    keys Down Return
    second=$(clipboard)
    keys Up Menu
    keys Down Return
    again=$(clipboard)
    last_copy=$(date +%s%N)
    keys Tab Tab Tab space
    for _ in $(seq 50); do [ -s "$work/Passwords.txt" ] && break; sleep 0.1; done
    saved=$(cat "$work/Passwords.txt" 2>/dev/null)
    if [ "$put_back" = put-back ]; then
        sleep "$(awk -v since="$(( ($(date +%s%N) - last_copy) / 1000000 ))" 'BEGIN { w = (10600 - since) / 1000; print (w > 0 ? w : 0) }')"
        if timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx image/png &&
            cmp -s <(timeout 5 xclip -o -selection clipboard -t image/png 2>/dev/null) "$out/earlier.png"; then
            pass "10 s after the last copy the image copied before is back on the clipboard, byte for byte"
        else
            fail "10 s after the last copy the clipboard offers $(timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null | paste -sd' ' -), not the image copied before"
        fi
    fi
    if [[ $first =~ ^[0-9a-zA-Z]{20}$ ]]; then
        pass "Return in the size box takes the typed length and generates; Ctrl+C on the list copies the row"
    else
        fail "no 20-character password on the clipboard after Return and Ctrl+C: '${first:0:30}'"
    fi
    if [[ $second =~ ^[0-9a-zA-Z]{20}$ ]] && [ "$second" != "$first" ] && [ "$again" = "$first" ]; then
        pass "keypad Enter generates; Shift+F10 and the Menu key open the row's menu and copy"
    else
        fail "the row menus by key copied '${second:0:30}' and '${again:0:30}'"
    fi
    if [ "$saved" = "$first"$'\n'"$second" ]; then
        pass "Space on \"Save All\" wrote both rows, and Return elsewhere made none"
    else
        fail "Passwords.txt after the keyboard run holds $(wc -l <"$work/Passwords.txt" 2>/dev/null || echo no) lines, not the two rows"
    fi
    close_and_expect_zero "closed after the keyboard run"
else
    fail "the window did not appear for the keyboard run (see $out/program.log)"
fi

# Launched as a menu launches an entry with StartupNotify=true: the launcher
# announces the launch and shows its busy cursor until the program, once its
# window shows, sends the message that ends it.
launch_id=zentrel-e2e-$$_TIME0
watch_log=$out/startup-notification.log
"$python" "$here/startupwatch.py" "$launch_id" 20 >"$watch_log" 2>&1 &
watch_pid=$!
for _ in $(seq 100); do
    grep -qx ready "$watch_log" || ! kill -0 "$watch_pid" 2>/dev/null && break
    sleep 0.1
done
if grep -qx ready "$watch_log"; then
    prog_env=("DESKTOP_STARTUP_ID=$launch_id")
    if start_program; then
        if wait "$watch_pid"; then
            pass "the launch feedback ends once the window shows: $(tail -n 1 "$watch_log")"
        else
            fail "nothing ended the launch feedback; the root window saw: $(paste -sd';' "$watch_log")"
        fi
        close_and_expect_zero "closed after a launch with startup notification"
    else
        fail "the window did not appear with DESKTOP_STARTUP_ID (see $out/program.log)"
    fi
    prog_env=()
else
    fail "the startup-notification watcher did not start: $(paste -sd';' "$watch_log")"
fi
kill "$watch_pid" 2>/dev/null

# Then once in each language, chosen as a desktop session chooses it: the
# window keeps its fixed size with the longer texts, and the About box, opened
# from the right-hand end, carries the title in that language. LANG's run takes
# the language whose title is plain ASCII: where that locale is not installed,
# the C library falls back to ASCII and the window's legacy name (WM_NAME, which
# xdotool matches) loses its accents; the title bar shows the right one.
for run in "de|Über Zentrel|LANGUAGE=de" "fr|À propos de Zentrel|LANGUAGE=fr_CA:de" \
    "es|Acerca de Zentrel|-u LC_ALL LANG=es_ES.UTF-8"; do
    IFS='|' read -r lang title assignments <<<"$run"
    read -r -a prog_env <<<"$assignments"
    if start_program; then
        check_fixed_size "$lang ($assignments): "
        if shot=$("$grab" "$win" "$out/screenshot-$lang.png" 2>>"$out/program.log"); then
            pass "$lang: screenshot ($shot): $out/screenshot-$lang.png"
        else
            fail "$lang: screenshot is blank or missing: $shot"
        fi
        click -12 $about_y
        about=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
        if [ -n "$about" ]; then
            pass "$lang: the About box is titled \"$title\""
            "$grab" "$about" "$out/about-$lang.png" >/dev/null 2>>"$out/program.log" ||
                fail "$lang: no screenshot of the About box"
        else
            fail "$lang: no About box titled \"$title\""
        fi
        close_and_expect_zero "$lang: closed by the window manager"
    else
        fail "$lang: the window did not appear with $assignments (see $out/program.log)"
    fi
done
prog_env=()

end_checks e2e
