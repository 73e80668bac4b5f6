#!/usr/bin/env bash
# The clipboard promise against a real clipboard manager: Debian's CopyQ runs
# under Xvfb and openbox, the program copies a password with Ctrl+C, and CopyQ
# must not keep it, in its history or on disk, while the clipboard is cleared
# 10 s later and when the program ends.
#   run_copyq.sh PROGRAM OUTPUT-DIR
set -u
prog=$(realpath "$1")
out=$2
mkdir -p "$out"

. "$(dirname "$0")/common.sh"
in_own_session "$@"
needs Xvfb:xvfb openbox:openbox copyq:copyq xdotool:xdotool wmctrl:wmctrl xclip:xclip
skip_if_missing "the clipboard manager test"

begin_checks
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
# CopyQ keeps its settings, history and socket in the run's own home, under a
# session name of its own, away from any CopyQ of the user's.
export COPYQ_SESSION_NAME=zentrel-e2e
start_xvfb 1024x768x24 "$out/xvfb.log" || exit 1
start_openbox "$out/openbox.log" || exit 1

copyq >"$out/copyq.log" 2>&1 &
copyq_pid=$!
helpers+=($copyq_pid)
for _ in $(seq 100); do copyq count >/dev/null 2>&1 && break; sleep 0.1; done
echo "CopyQ $(copyq version 2>/dev/null | sed -n 's/^CopyQ Clipboard Manager //p') on X server $DISPLAY"

clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
# history_has TEXT: whether any item in CopyQ's history is TEXT.
history_has() {
    local n i
    n=$(copyq count 2>/dev/null) || return 1
    for ((i = 0; i < n; i++)); do
        [ "$(copyq read "$i" 2>/dev/null)" = "$1" ] && return 0
    done
    return 1
}

# CopyQ takes a moment to watch the clipboard: an ordinary copy, repeated until
# it shows in the history, proves that it stores what it is given.
stored=
for attempt in $(seq 20); do
    printf 'an ordinary copy %s' "$attempt" | xclip -selection clipboard
    sleep 0.5
    if [ "$(copyq read 0 2>/dev/null)" = "an ordinary copy $attempt" ]; then
        stored=$attempt
        break
    fi
done
if [ -z "$stored" ]; then
    echo "FAILED - CopyQ stored no ordinary copy (see $out/copyq.log)"
    exit 1
fi
pass "CopyQ stores an ordinary copy"

(cd "$work" && exec "$prog") >>"$out/program.log" 2>&1 &
prog_pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zentrel 3$' | head -n 1)
if [ -z "$win" ]; then
    fail "the window did not appear (see $out/program.log)"
    echo "e2e copyq: $passed passed, $failed failed"
    exit 1
fi
sleep 0.5
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.3
keys() {
    xdotool key --clearmodifiers --delay 80 "$@"
    sleep 0.4
}
# Return in the size box generates; Tab three times reaches the list; Ctrl+C copies.
keys Return
keys Tab Tab Tab
keys ctrl+c
copied_at=$(date +%s%N)
password=$(clipboard)
at 5
after5=$(clipboard)
at 12
after12=$(clipboard)
if [[ $password =~ ^[0-9a-zA-Z]{15}$ ]] && [ "$after5" = "$password" ]; then
    pass "Ctrl+C put the password on the clipboard, still there 5 s later"
else
    fail "the clipboard held '${password:0:30}' at the copy and '${after5:0:30}' 5 s later"
fi
# The clear puts back the copy there was before.
if [ "$after12" = "an ordinary copy $stored" ]; then
    pass "12 s after the copy the clipboard holds the ordinary copy from before again"
else
    fail "12 s after the copy the clipboard holds '${after12:0:30}', not the ordinary copy from before"
fi

# Copied again, and the program closed at once.
keys ctrl+c
again=$(clipboard)
wmctrl -i -c "$win"
for _ in $(seq 100); do kill -0 "$prog_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$prog_pid" 2>/dev/null; then
    fail "the program did not end when its window was closed"
    kill "$prog_pid"
fi
wait "$prog_pid" 2>/dev/null
prog_pid=
sleep 1 # CopyQ's turn to react to the program's exit
after_exit=$(clipboard)
if [ "$again" = "$password" ] && [ "$after_exit" != "$password" ]; then
    pass "copied again and closed: the password is not on the clipboard after exit ('${after_exit:0:30}')"
else
    fail "copied '${again:0:30}' again; after exit the clipboard holds '${after_exit:0:30}'"
fi

if [ -n "$password" ] && history_has "$password"; then
    fail "CopyQ keeps the password in its history"
else
    pass "CopyQ's history does not hold the password ($(copyq count) items)"
fi
# What CopyQ writes to disk, once it has saved and ended.
copyq exit >/dev/null 2>&1
wait "$copyq_pid" 2>/dev/null
copyq_pid=
if [ -n "$password" ] && grep -rqF "$password" "$HOME"; then
    fail "CopyQ wrote the password to disk: $(grep -rlF "$password" "$HOME" | head -n 1)"
else
    pass "nothing under CopyQ's settings holds the password"
fi

end_checks "e2e copyq"
