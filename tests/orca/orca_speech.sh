#!/usr/bin/env bash
# What a blind user hears: Orca, the screen reader, reads the real program
# under a private X server and D-Bus session while keys drive it, and its
# speech, as its debug log gives it, is checked step by step.
#   orca_speech.sh PROGRAM OUTPUT-DIR
# OUTPUT-DIR gets speech.txt, what Orca said after each step, and Orca's log.
# With ORCA_SPEECH_RECORD_ONLY=1 the speech is recorded and nothing checked,
# which gives the same record for a program without the behaviour checked.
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
    . "$(dirname "$0")/../e2e/common.sh"
    start_xvfb 1280x1024x24 "$out/xvfb.log" || { kill "$xvfb_pid" 2>/dev/null; exit 1; }
    status=0
    # The session's bus, and the accessibility bus it starts, end with this.
    ZENTREL_ORCA_SESSION=1 dbus-run-session -- bash "$0" "$prog" "$out" \
        2>"$out/session.log" || status=$?
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    exit "$status"
fi

# From here on inside the private D-Bus session, on the private X server.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d)
# Orca's settings start afresh, and nothing of the user's is read or written.
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/home/.config \
    XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/run"
chmod 700 "$XDG_RUNTIME_DIR"
wm_pid= orca_pid= prog_pid=
# stop PID: asks the process to end, and ends it after two seconds.
stop() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    for _ in $(seq 20); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
cleanup() {
    stop "$prog_pid"
    stop "$orca_pid"
    stop "$wm_pid"
    rm -rf "$work"
}
trap cleanup EXIT

log=$out/orca-debug.txt
rm -f "$log"
# A step is over once Orca's log has not grown for two seconds (at most 30);
# the lines are sorted into steps by their times.
settle() {
    local last=-1 quiet=0 now
    for _ in $(seq 60); do
        now=$(stat -c %s "$log" 2>/dev/null || echo 0)
        if [ "$now" = "$last" ]; then
            quiet=$((quiet + 1))
            [ "$quiet" -ge 4 ] && return 0
        else
            quiet=0
        fi
        last=$now
        sleep 0.5
    done
}

openbox >"$out/openbox.log" 2>&1 &
wm_pid=$!
# Debian's Orca as it is, except that it writes its debug log line by line
# instead of in blocks, so the log is whole at every moment: when a step is
# judged over, and should Orca have to be ended by force.
orca=$(command -v orca)
# The interpreter Orca names, not whichever python3 comes first on the PATH.
orca_python=$(sed -n '1s/^#! *//p' "$orca")
$orca_python -c 'import builtins, runpy, sys
real_open = builtins.open
def open_by_lines(file, mode="r", *args, **kwargs):
    if "b" not in mode and not args and "buffering" not in kwargs:
        kwargs["buffering"] = 1
    return real_open(file, mode, *args, **kwargs)
builtins.open = open_by_lines
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")' "$orca" --replace --debug-file="$log" >"$out/orca.log" 2>&1 &
orca_pid=$!
for _ in $(seq 100); do [ -s "$log" ] && break; sleep 0.2; done
settle
if ! kill -0 "$orca_pid" 2>/dev/null; then
    echo "FAILED - Orca did not start (see $out/orca.log)"
    exit 1
fi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
(cd "$work/run" && exec "$prog") >"$out/program.log" 2>&1 &
prog_pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zentrel 3$' | head -n 1)
if [ -z "$win" ]; then
    echo "FAILED - the window titled \"Zentrel 3\" did not appear (see $out/program.log)"
    exit 1
fi
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
settle

names=() starts=()
# step NAME KEYS...: presses the keys, one after the other, and waits for Orca.
step() {
    names+=("$1")
    starts+=("$(date +%H:%M:%S.%6N)")
    shift
    xdotool key --clearmodifiers --delay 150 "$@"
    settle
}

# The window opens with the focus in the size box, where Return generates.
step "Generate" Return
step "Generate again" Return
step "Tab to the list" Tab Tab Tab
step "Ctrl+C" ctrl+c
step "Tab to Save All" Tab Tab Tab
# A directory in the file's place makes the first save fail.
mkdir "$work/run/Passwords.txt"
step "Save All, failing" space
# The two rows not saved: Clear asks first, and so does closing; "No" to both.
step "Clear, asked" shift+Tab space
step "No to Clear" Escape
step "Close, asked" alt+F4
step "No to closing" Escape Tab
rmdir "$work/run/Passwords.txt"
step "Save All" space
step "Tab to About, open it" Tab space
step "Tab to the link" Tab
step "Escape" Escape
step "open About again" space
step "Return" Return
about_left=$(xdotool search --onlyvisible --name '^About Zentrel$' 2>/dev/null | head -n 1)

stop "$orca_pid"
orca_pid=
speech=$out/speech.txt
: >"$speech"
# Each utterance on one line, after its time; its line breaks become " / ".
awk '
    function finish() { sub(/\047 *\{.*$/, "", text); print time "\t" text; open = 0 }
    open { line = $0; sub(/^ +/, "", line); text = text " / " line; if (/\047 *\{/) finish(); next }
    / - SPEECH OUTPUT: \047/ {
        time = $1; text = $0; sub(/^.* - SPEECH OUTPUT: \047/, "", text); open = 1
        if (text ~ /\047 *\{/) finish()
    }' "$log" >"$out/utterances.txt"
for i in "${!names[@]}"; do
    {
        echo "== ${names[$i]}"
        awk -F '\t' -v from="${starts[$i]}" -v to="${starts[$((i + 1))]:-99}" \
            '$1 >= from && $1 < to { print "   " $2 }' "$out/utterances.txt"
    } >>"$speech"
done
cat "$speech"
[ "${ORCA_SPEECH_RECORD_ONLY:-}" = 1 ] && exit 0

passed=0 failed=0
# said STEP TEXT WHAT: Orca said TEXT (a fixed string) after STEP.
said() {
    if awk -v step="== $1" '/^== /{on = ($0 == step)} on' "$speech" | grep -qF -- "$2"; then
        echo "ok - $3"
        passed=$((passed + 1))
    else
        echo "FAILED - $3: no \"$2\" after \"$1\""
        failed=$((failed + 1))
    fi
}
said "Tab to the list" "Entropy: " "Tab into the list reads the current row's strength"
said "Ctrl+C" "Copied to clipboard." "Ctrl+C is heard as copied"
said "Save All" "Saved to 'Passwords.txt'." "Save All is heard as saved"
said "Save All, failing" "Save failed. 2 passwords not saved" "a failed save is heard as failed, with what it left out"
said "Clear, asked" "2 passwords not saved" "the Clear question is heard with its count"
said "Clear, asked" "Clear them anyway and lose them?" "the Clear question is heard whole"
said "Close, asked" "2 passwords not saved" "the close question is heard with its count"
said "Close, asked" "Quit anyway and lose them?" "the close question is heard whole"
said "Tab to About, open it" "Close push button" "the About box opens on Close"
said "Tab to the link" "https://zentrel.example.org link" "the About link is read as a link"
said "open About again" "Close push button" "the About box opens on Close after Escape on the link"
if [ -z "$about_left" ]; then
    echo "ok - Return there closes the box"
    passed=$((passed + 1))
else
    echo "FAILED - Return after opening the About box again did not close it"
    failed=$((failed + 1))
fi
echo "orca: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
