#!/usr/bin/env bash
# What a blind user hears: Orca, the screen reader, reads the real program
# under a private X server and D-Bus session while keys drive it, and its
# speech, as its debug log gives it, is checked step by step.
#   orca_speech.sh PROGRAM OUTPUT-DIR
# OUTPUT-DIR gets speech.txt, what Orca said after each step, and Orca's log.
# With ORCA_SPEECH_RECORD_ONLY=1 the speech is recorded and nothing checked,
# which gives the same record for a program without the behaviour checked.
#
# Orca runs as Debian installs it, speech-dispatcher and all, and every piece
# is the run's own: its settings start afresh in a private home, it speaks to
# a speech server the run starts with a configuration of its own, which needs
# no sound card and makes no sound, and a screen reader the user may be
# running is neither replaced nor asked anything. The desktop's session
# manager, xfce4-session, is the run's own too, for the logout's question.
set -u
prog=$(realpath "$1")
out=$(mkdir -p "$2" && realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../e2e/common.sh"
in_own_session "$@"
needs Xvfb:xvfb openbox:openbox xdotool:xdotool orca:orca speech-dispatcher:speech-dispatcher \
    dbus-daemon:dbus-daemon /usr/libexec/at-spi-bus-launcher:at-spi2-core xfce4-session:xfce4-session
skip_if_missing "the screen reader test"

begin_checks
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$work/run"
start_xvfb 1280x1024x24 "$out/xvfb.log" || exit 1
start_session_bus "$out/dbus.log" || exit 1

# The speech server: speech-dispatcher with one output module, which runs
# `true` for each utterance, and ALSA's null device, which discards what it
# is given, for audio. It listens in the run's runtime folder. Should Orca
# not reach it, the command that would start one with the system's
# configuration (whose synthesizer waits for a sound card) refuses.
speechd=$work/speechd
mkdir -p "$speechd/modules" "$out/speechd"
printf '%s\n' 'AudioOutputMethod "alsa"' 'AudioALSADevice "null"' \
    'AddModule "silent" "sd_generic" "silent.conf"' 'DefaultModule silent' >"$speechd/speechd.conf"
printf '%s\n' 'GenericExecuteSynth "true"' 'AddVoice "en" "MALE1" "silent"' >"$speechd/modules/silent.conf"
speech-dispatcher --run-single --timeout 0 --communication-method unix_socket --socket-path "$runtime/speechd.sock" \
    --config-dir "$speechd" --log-dir "$out/speechd" --pid-file "$speechd/pid" >"$out/speechd.log" 2>&1 &
helpers+=($!)
for _ in $(seq 100); do [ -S "$runtime/speechd.sock" ] && break; sleep 0.1; done
if [ ! -S "$runtime/speechd.sock" ]; then
    echo "FAILED - speech-dispatcher did not start (see $out/speechd.log)"
    exit 1
fi
export SPEECHD_ADDRESS=unix_socket:$runtime/speechd.sock SPEECHD_CMD=/bin/false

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

# The session manager starts openbox, and the program becomes its client.
start_session_manager "$out/manager.log" || exit 1
# Debian's Orca as it is, but for two things. It writes its debug log line by
# line instead of in blocks, so the log is whole at every moment: when a step
# is judged over, and should Orca have to be ended by force. And it does not
# look for other Orcas of this user: it would find the user's own screen
# reader and stop (with --replace, kill it), though the two never meet, on
# different X servers and buses.
orca=$(command -v orca)
# The interpreter Orca names, not whichever python3 comes first on the PATH.
orca_python=$(sed -n '1s/^#! *//p' "$orca")
$orca_python -c 'import builtins, sys
real_open = builtins.open
def open_by_lines(file, mode="r", *args, **kwargs):
    if "b" not in mode and not args and "buffering" not in kwargs:
        kwargs["buffering"] = 1
    return real_open(file, mode, *args, **kwargs)
builtins.open = open_by_lines
sys.argv = sys.argv[1:]
with real_open(sys.argv[0]) as script:
    launcher = {"__name__": "orca_launcher", "__file__": sys.argv[0]}
    exec(compile(script.read(), sys.argv[0], "exec"), launcher)
launcher["otherOrcas"] = lambda: []
sys.exit(launcher["main"]())' "$orca" --debug-file="$log" >"$out/orca.log" 2>&1 &
orca_pid=$!
helpers+=($orca_pid)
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
# mark NAME: a step begins; what Orca says from here on is its.
mark() {
    names+=("$1")
    starts+=("$(date +%H:%M:%S.%6N)")
}
# step NAME KEYS...: presses the keys, one after the other, and waits for Orca.
step() {
    mark "$1"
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
# A logout, as the desktop's "Log Out" asks for it without its own dialog:
# the program asks as closing does, and "No" cancels the logout.
mark "Logout, asked"
xfce4-session-logout --logout >>"$out/manager.log" 2>&1
settle
step "Tab to Yes, No to the logout" Tab Escape
rmdir "$work/run/Passwords.txt"
step "Save All" space
step "Tab to About, open it" Tab space
step "Tab to the link" Tab
step "Escape" Escape
step "open About again" space
step "Return" Return
about_left=$(xdotool search --onlyvisible --name '^About Zentrel$' 2>/dev/null | head -n 1)

stop "$orca_pid"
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

# said STEP TEXT WHAT: Orca said TEXT (a fixed string) after STEP.
said() {
    if awk -v step="== $1" '/^== /{on = ($0 == step)} on' "$speech" | grep -qF -- "$2"; then
        pass "$3"
    else
        fail "$3: no \"$2\" after \"$1\""
    fi
}
if grep -q 'SPEECH: Using speech server factory: speechdispatcherfactory' "$log"; then
    pass "Orca speaks through the run's own speech server"
else
    fail "Orca found no speech server (see $log and $out/speechd)"
fi
said "Tab to the list" "Entropy: " "Tab into the list reads the current row's strength"
said "Ctrl+C" "Copied to clipboard." "Ctrl+C is heard as copied"
said "Save All" "Saved to 'Passwords.txt'." "Save All is heard as saved"
said "Save All, failing" "Save failed. 2 passwords not saved" "a failed save is heard as failed, with what it left out"
said "Clear, asked" "2 passwords not saved" "the Clear question is heard with its count"
said "Clear, asked" "Clear them anyway and lose them?" "the Clear question is heard whole"
said "Close, asked" "2 passwords not saved" "the close question is heard with its count"
said "Close, asked" "Quit anyway and lose them?" "the close question is heard whole"
said "Logout, asked" "2 passwords not saved" "the logout's question is heard with its count"
said "Logout, asked" "Quit anyway and lose them?" "the logout's question is heard whole"
said "Logout, asked" "No push button" "the logout's question is heard on No"
said "Tab to Yes, No to the logout" "Yes push button" "Tab in the logout's question reaches Yes"
said "Tab to About, open it" "Close push button" "the About box opens on Close"
said "Tab to the link" "https://zentrel.example.org link" "the About link is read as a link"
said "open About again" "Close push button" "the About box opens on Close after Escape on the link"
if [ -z "$about_left" ]; then
    pass "Return there closes the box"
else
    fail "Return after opening the About box again did not close it"
fi
end_checks orca
