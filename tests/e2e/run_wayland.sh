#!/usr/bin/env bash
# Uses the real program on Wayland as a person would: under Debian's weston,
# nested in Xvfb with its x11 backend, which gives it a seat with a real
# keyboard and pointer (headless weston has none, so nothing could be copied).
# Keys and clicks go to weston's X11 window; the clipboard is read back with
# wl-paste, a Wayland client of its own.
#   run_wayland.sh PROGRAM WINDOWBOX OUTPUT-DIR PLATFORM-PLUGIN-DIR QT-MAJOR
# PLATFORM-PLUGIN-DIR is the toolkit's folder of platform plugins, where its
# Wayland plugin must be; QT-MAJOR (5 or 6) names the package that brings it.
set -u
prog=$(realpath "$1")
windowbox=$(realpath "$2")
out=$3
mkdir -p "$out"

. "$(dirname "$0")/common.sh"
in_own_session "$@"
wayland_plugin=qtwayland5
[ "${5:-5}" = 6 ] && wayland_plugin=qt6-wayland
needs Xvfb:xvfb weston:weston wl-paste:wl-clipboard xdotool:xdotool "$4/libqwayland-generic.so:$wayland_plugin"
skip_if_missing "the Wayland end-to-end test"

begin_checks
start_xvfb 1024x768x24 "$out/xvfb.log" || exit 1
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# A plain background and no panel, so the window is found by its pixels; no
# animations, so it is found where it ends up.
cat >"$work/weston.ini" <<'EOF'
[core]
idle-time=0
[shell]
panel-position=none
background-color=0xff336699
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
EOF
socket=zentrel-wayland
weston --backend=x11-backend.so --config="$work/weston.ini" --socket=$socket \
    --width=800 --height=600 >"$out/weston.log" 2>&1 &
helpers+=($!)
for _ in $(seq 100); do [ -S "$runtime/$socket" ] && break; sleep 0.1; done
output=$(timeout 20 xdotool search --sync --limit 1 --classname '^weston' 2>/dev/null | head -n 1)
if [ ! -S "$runtime/$socket" ] || [ -z "$output" ]; then
    echo "FAILED - weston did not start (see $out/weston.log)"
    exit 1
fi
export WAYLAND_DISPLAY=$socket
# Keys reach weston only while its window has the X server's focus.
xdotool windowfocus --sync "$output" 2>/dev/null || xdotool windowfocus "$output"
echo "weston $(weston --version 2>&1 | sed 's/^weston //') on X server $DISPLAY, Wayland display $WAYLAND_DISPLAY"

# The program's requests to weston are logged, so the size it asks for can be read.
log=$out/program.log
: >"$log"
box=
start_program() {
    (cd "$work" && exec env QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client "$prog") >>"$log" 2>&1 &
    prog_pid=$!
    box=
    for _ in $(seq 100); do
        grep -q 'ack_configure' "$log" && box=$(QT_QPA_PLATFORM=xcb "$windowbox" "$output" 2>/dev/null) && break
        sleep 0.2
    done
    [ -n "$box" ] || return 1
    sleep 0.5 # let the first frame settle
    box=$(QT_QPA_PLATFORM=xcb "$windowbox" "$output" 2>/dev/null)
    read -r win_x win_y win_w win_h <<<"$box"
}

keys() {
    xdotool key --delay 80 "$@"
    sleep 0.4
}
clipboard() { timeout 5 wl-paste --no-newline 2>/dev/null; }
# Marked, as on X11, so clipboard managers skip it.
marked() {
    local types
    types=$(timeout 5 wl-paste --list-types 2>/dev/null)
    grep -qx 'x-kde-passwordManagerHint' <<<"$types" && grep -qx 'application/x-copyq-hidden' <<<"$types"
}

# The toolkit's title bar puts its close button 17 pixels in from the right, 15 down.
close_by_title_bar() {
    # The pointer enters weston's window from outside, as a hand moves before it clicks.
    xdotool mousemove 1020 760
    sleep 0.2
    xdotool mousemove --window "$output" $((win_x + win_w - 17)) $((win_y + 15))
    sleep 0.3
    xdotool click 1
    expect_exit_zero "$1" "its close button was clicked"
}

leg_started=$(date +%s)
if start_program; then
    pass "the window appears ($win_w x $win_h at $win_x,$win_y)"
    min=$(grep -o 'xdg_toplevel@[0-9]*\.set_min_size([0-9, ]*)' "$log" | tail -n 1 | grep -o '([0-9, ]*)')
    max=$(grep -o 'xdg_toplevel@[0-9]*\.set_max_size([0-9, ]*)' "$log" | tail -n 1 | grep -o '([0-9, ]*)')
    # The window's geometry takes in the title bar and frame that the toolkit draws.
    geometry=$(grep -o 'xdg_surface@[0-9]*\.set_window_geometry([0-9, ]*)' "$log" | tail -n 1 | grep -o '[0-9]*, [0-9]*)$')
    if [ -n "$min" ] && [ "$min" = "$max" ] && [ "${geometry%)}" = "$win_w, $win_h" ]; then
        pass "weston is told one size $min as minimum and maximum, and the window shows at its geometry ($win_w x $win_h)"
    else
        fail "the size is not fixed: minimum '$min', maximum '$max', geometry '$geometry', shown $win_w x $win_h"
    fi

    # The focus opens in the size box: a length and Return generate, keypad Enter again.
    keys ctrl+a 2 0 Return
    keys KP_Enter
    # Into the list, Ctrl+C on the first row; then to "Save All" past "Generate"
    # and "Clear" ("Save" is off until a row is clicked).
    keys Tab Tab Tab
    keys ctrl+c
    copied_at=$(date +%s%N)
    first_marked=no
    marked && first_marked=yes
    keys Tab Tab Tab space
    rows=()
    mapfile -t rows <"$work/Passwords.txt" 2>/dev/null
    if [ "${#rows[@]}" -eq 2 ] && [[ ${rows[0]} =~ ^[0-9a-zA-Z]{20}$ ]] && [[ ${rows[1]} =~ ^[0-9a-zA-Z]{20}$ ]]; then
        pass "Return and keypad Enter generated two rows of 20, and \"Save All\" wrote both"
    else
        fail "Passwords.txt holds ${#rows[@]} lines, not two rows of 20 digits and letters"
    fi
    first=${rows[0]:-}
    at 5
    after5=$(clipboard)
    at 12
    after12=$(clipboard)
    if [ -n "$first" ] && [ "$after5" = "$first" ] && [ "$first_marked" = yes ]; then
        pass "Ctrl+C put the first row on the Wayland clipboard, marked; wl-paste reads it 5 s later"
    else
        fail "wl-paste 5 s after Ctrl+C read '${after5:0:30}', not the first row (marked: $first_marked)"
    fi
    if [ -z "$after12" ]; then
        pass "12 s after the copy the clipboard is empty"
    else
        fail "12 s after the copy wl-paste still reads '${after12:0:30}'"
    fi

    # Copied again and the program closed at once: the clipboard is emptied at exit.
    keys shift+Tab shift+Tab shift+Tab
    keys ctrl+c
    again=$(clipboard)
    again_marked=no
    marked && again_marked=yes
    close_by_title_bar "closed by the title bar's close button"
    after_exit=$(clipboard)
    if [ -n "$first" ] && [ "$again" = "$first" ] && [ "$again_marked" = yes ] && [ -z "$after_exit" ]; then
        pass "copied again, marked, then closed: the clipboard is empty after the program ended"
    else
        fail "copied '${again:0:30}' (marked: $again_marked), and after the program ended wl-paste reads '${after_exit:0:30}'"
    fi
else
    fail "the window did not appear on Wayland (see $log)"
fi
echo "Wayland leg: $(($(date +%s) - leg_started)) s"

end_checks "e2e wayland"
