#!/usr/bin/env bash
# What a blind user hears: the real program under a real X server, with Orca
# reading it, driven by keys. Every step's speech, as Orca's debug log gives it,
# goes to OUTPUT-DIR/speech.txt.
#   orca_speech.sh PROGRAM OUTPUT-DIR
set -u
prog=$(realpath "$1")
out=$(mkdir -p "$2" && realpath "$2")

if [ -z "${ZENTREL_ORCA_SESSION:-}" ]; then
    for tool in Xvfb openbox xdotool dbus-run-session orca; do
        if ! command -v "$tool" >/dev/null; then
            echo "FAILED - $tool is not installed; cannot run the screen reader test"
            exit 1
        fi
    done
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
    xvfb_pid=$!
    display=
    read -r -t 20 -u "$display_fd" display || true
    exec {display_fd}<&-
    if [ -z "$display" ]; then
        echo "FAILED - no X server could be started (see $out/xvfb.log)"
        kill "$xvfb_pid" 2>/dev/null
        exit 1
    fi
    status=0
    DISPLAY=:$display ZENTREL_ORCA_SESSION=1 dbus-run-session -- bash "$0" "$prog" "$out" || status=$?
    kill "$xvfb_pid" 2>/dev/null
    exit "$status"
fi

# From here on inside a private D-Bus session on the private X server.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d)
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/home/.config \
    XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/run"
chmod 700 "$XDG_RUNTIME_DIR"
wm_pid= orca_pid= prog_pid=
cleanup() {
    [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
    [ -n "$orca_pid" ] && kill "$orca_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

openbox >"$out/openbox.log" 2>&1 &
wm_pid=$!
log=$out/orca-debug.txt
rm -f "$log"
orca --replace -d main-window -d splash-window --debug-file="$log" >"$out/orca.log" 2>&1 &
orca_pid=$!
sleep 5
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
(cd "$work/run" && exec "$prog") >"$out/program.log" 2>&1 &
prog_pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zentrel 3$' | head -n 1)
echo "window $win"
sleep 3
xdotool windowactivate --sync "$win"
sleep 2

# settle: waits until Orca's log stops growing for a second (at most 15 s).
settle() {
    local last=-1 now
    for _ in $(seq 60); do
        now=$(stat -c %s "$log")
        [ "$now" = "$last" ] && return 0
        last=$now
        sleep 1
    done
}
speech=$out/speech.txt
: >"$speech"
# step NAME KEYS...: presses the keys and records what Orca said after them.
step() {
    local name=$1
    shift
    settle
    local from
    from=$(wc -l <"$log")
    xdotool key --clearmodifiers --delay 150 "$@"
    settle
    {
        echo "== $name ($*)"
        tail -n +"$((from + 1))" "$log" | grep -a 'SPEECH OUTPUT' | sed 's/^/   /'
    } >>"$speech"
}
step "Generate" Return
step "Generate" Return
step "Tab to Save All" Tab Tab Tab Tab Tab Tab
step "Save All" space
rm -f "$work/run/Passwords.txt"
mkdir "$work/run/Passwords.txt"
step "failed save" space
step "Shift+Tab to the list" shift+Tab shift+Tab shift+Tab
step "Ctrl+C" ctrl+c
step "Tab to About" Tab Tab Tab Tab
step "open About" space
step "Tab to the link" Tab
step "Escape" Escape
step "open About again" space
step "Return" Return
cat "$speech"
