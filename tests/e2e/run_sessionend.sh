#!/usr/bin/env bash
# The session ends under the real program: the signals that a logout, a closed
# terminal or Ctrl+C send, and the X server going away. The saves asked for
# still land, and what could not be saved is counted on standard error.
#   run_sessionend.sh PROGRAM OUTPUT-DIR
set -u
prog=$1
out=$2
mkdir -p "$out"

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
in_own_session "$@"

needs Xvfb:xvfb xdotool:xdotool flock:util-linux
skip_if_missing "the session's end test"
begin_checks
start_xvfb 1280x1024x24 "$out/xvfb.log" || exit 1
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
file=$work/Passwords.txt

# start_program: starts the program in the work directory, its output in a
# fresh log, and waits for its window.
start_program() {
    (cd "$work" && exec "$prog") >"$out/program.log" 2>&1 &
    prog_pid=$!
    win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zentrel 3$' | head -n 1)
    [ -n "$win" ] || return 1
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$win")"
}
# press BUTTON: a pointer click on "Generate" or "Save All", placed from the window's bottom edge.
press() {
    case $1 in
    Generate) xdotool mousemove --window "$win" 50 $((HEIGHT - 82)) click 1 ;;
    SaveAll) xdotool mousemove --window "$win" 137 $((HEIGHT - 51)) click 1 ;;
    esac
    sleep 0.3
}
lines() { [ -f "$file" ] && wc -l <"$file" || echo 0; }

# A logout while a "Save All" waits for the lock.
rm -rf "$file"
if start_program; then
    for _ in 1 2 3 4 5; do press Generate; done
    hold_lock 1.8
    press SaveAll
    kill -TERM "$prog_pid"
    expect_exit_zero "SIGTERM during saves" "SIGTERM came"
    [ "$(lines)" -eq 5 ] && pass "SIGTERM: the saves waiting for the lock wrote all 5 rows" ||
        fail "SIGTERM: $(lines) of 5 rows in the file"
else
    fail "the window did not appear"
fi

# The terminal goes, after a save that failed.
rm -rf "$file"
mkdir "$file"
if start_program; then
    press Generate; press Generate
    press SaveAll
    sleep 0.5
    kill -HUP "$prog_pid"
    expect_exit_zero "SIGHUP after a failed save" "SIGHUP came"
    grep -qx 'zentrel: 2 passwords not saved' "$out/program.log" &&
        pass "SIGHUP: the 2 passwords not saved are counted on standard error" ||
        fail "SIGHUP: no count of the passwords not saved in $out/program.log"
fi
rmdir "$file"

# The X server goes away while a "Save All" waits for the lock; the toolkit
# then ends the program itself.
if start_program; then
    press Generate; press Generate; press Generate
    hold_lock 1.8
    press SaveAll
    kill "$xvfb_pid"
    for _ in $(seq 100); do kill -0 "$prog_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$prog_pid" 2>/dev/null; then
        fail "the program did not end when the X server went away"
    else
        [ "$(lines)" -eq 3 ] && pass "X server gone: the save waiting for the lock wrote all 3 rows" ||
            fail "X server gone: $(lines) of 3 rows in the file"
    fi
    prog_pid=
fi
end_checks "the session's end"
