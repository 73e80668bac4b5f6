#!/usr/bin/env bash
# The clipboard on GNOME's compositor: Debian's mutter runs nested in Xvfb, in
# a private D-Bus session and home, with the program on Wayland. mutter keeps
# a copy of every clipboard it is given and offers it once its program has
# gone, and it takes a new clipboard only from the program with the keyboard.
# After a copy and an immediate close, and after a clear that came while
# another window had the keyboard, the password must not be left with mutter.
# Keys go to mutter's X11 window; the clipboard is read back with wl-paste.
#   run_mutter.sh PROGRAM OUTPUT-DIR
set -u
prog=$(realpath "$1")
out=$(mkdir -p "$2" && realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

. "$here/common.sh"
in_own_session "$@"
needs Xvfb:xvfb mutter:mutter wl-paste:wl-clipboard xdotool:xdotool dbus-daemon:dbus-daemon
skip_if_missing "the mutter test"

# mutter's settings and state stay in the run's own home; it needs a session
# bus, the run's own.
begin_checks
start_xvfb 1024x768x24 "$out/xvfb.log" || exit 1
start_session_bus "$out/dbus.log" || exit 1
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
socket=zentrel-mutter
mutter --nested --wayland --no-x11 --wayland-display=$socket --sm-disable >"$out/mutter.log" 2>&1 &
mutter_pid=$!
helpers+=($mutter_pid)
for _ in $(seq 100); do [ -S "$runtime/$socket" ] && break; sleep 0.1; done
# mutter's window on the X server carries no name that xdotool reads.
output=$(timeout 20 xdotool search --sync --limit 1 --pid "$mutter_pid" 2>/dev/null | head -n 1)
if [ ! -S "$runtime/$socket" ] || [ -z "$output" ]; then
    echo "FAILED - mutter did not start (see $out/mutter.log)"
    exit 1
fi
export WAYLAND_DISPLAY=$socket
xdotool windowfocus --sync "$output" 2>/dev/null || xdotool windowfocus "$output"
echo "$(mutter --version | head -n 1) nested on X server $DISPLAY, Wayland display $WAYLAND_DISPLAY"

log=$out/program.log
: >"$log"
# start_program: starts the program and waits until mutter has shown its window.
start_program() {
    local from
    from=$(wc -l <"$log")
    (cd "$work" && exec env QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client "$prog") >>"$log" 2>&1 &
    prog_pid=$!
    for _ in $(seq 100); do
        tail -n +"$((from + 1))" "$log" | grep -q 'ack_configure' && break
        sleep 0.2
    done
    sleep 1 # the first frame, and the keyboard's focus
}
keys() {
    xdotool key --delay 80 "$@"
    sleep 0.4
}
clipboard() { timeout 5 wl-paste --no-newline 2>/dev/null; }
# What the clipboard holds, in words.
holds() {
    case $1 in
    "") echo "nothing" ;;
    "$password") echo "the password" ;;
    *) echo "'${1:0:30}'" ;;
    esac
}
# not_the_password TEXT WHAT: TEXT, what a paste gets, is not the password
# that was copied, and a password was copied.
not_the_password() {
    if [ -n "$password" ] && [ "$1" != "$password" ]; then
        pass "$2"
    else
        fail "$2"
    fi
}

# Return in the size box generates, three Tabs reach the list, Ctrl+C copies;
# Alt+F4 is mutter's close, sent to the window with the keyboard.
start_program
keys Return
keys Tab Tab Tab
keys ctrl+c
password=$(clipboard)
if [[ $password =~ ^[0-9a-zA-Z]{15}$ ]]; then
    pass "Ctrl+C put the password on mutter's clipboard"
else
    fail "Ctrl+C put '${password:0:30}' on the clipboard, not a password"
fi
# wl-paste took the keyboard for a moment; copied again, and closed at once.
keys ctrl+c
xdotool key alt+F4
expect_exit_zero "copied and closed at once" "mutter closed its window"
after_exit=$(clipboard)
not_the_password "$after_exit" "copied and closed at once: mutter offers $(holds "$after_exit") after the program ended"

# The clear comes while another window has the keyboard: here a second copy
# of the program.
start_program
keys Return
keys Tab Tab Tab
keys ctrl+c
copied_at=$(date +%s%N)
password=$(clipboard)
first=$prog_pid
helpers+=($first)
start_program
second=$prog_pid
at 12
at12=$(clipboard)
not_the_password "$at12" "cleared while another window has the keyboard: a paste 12 s after the copy gets $(holds "$at12")"
# The second window goes, the first gets the keyboard back and is closed.
xdotool key alt+F4
expect_exit_zero "the second window" "mutter closed it"
prog_pid=$first
sleep 0.5
xdotool key alt+F4
expect_exit_zero "the first window" "mutter closed it"
after_exit=$(clipboard)
not_the_password "$after_exit" "after the keyboard came back and the program ended, mutter offers $(holds "$after_exit")"

end_checks "e2e mutter"
