# Sourced by the end-to-end scripts. Nothing here touches the user's own
# session: each run has its own X server, D-Bus address, home and runtime
# folders, and ends every process it started.

# needs PROGRAM:PACKAGE...: the Debian package of each PROGRAM that is not on
# the PATH (or, for a PROGRAM with a slash, each file that does not exist)
# joins `missing`.
missing=()
needs() {
    local pair tool
    for pair in "$@"; do
        tool=${pair%%:*}
        if [[ $tool == */* ]]; then [ -e "$tool" ]; else command -v "$tool" >/dev/null; fi ||
            missing+=("${pair#*:}")
    done
}

# skip_if_missing WHAT: with packages missing, says so and exits: 77, which
# CTest reports as skipped, as on a build machine or a build by hand; under
# CI=true, which installs them all, 1.
skip_if_missing() {
    ((${#missing[@]})) || return 0
    if [ "${CI:-}" = true ]; then
        echo "FAILED - $1 needs these Debian packages, which are not installed: ${missing[*]}"
        exit 1
    fi
    echo "SKIPPED - $1 needs these Debian packages, which are not installed: ${missing[*]}"
    exit 77
}

# stat_field PID N: the Nth field of /proc/PID/stat after the command name,
# which may hold spaces: 1 is the state, 2 the parent, 3 the group, 4 the
# session.
stat_field() {
    local stat field=$2
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    set -- ${stat##*) }
    echo "${!field}"
}
# session_of PID: the session a process belongs to.
session_of() { stat_field "$1" 4; }

# in_own_session ARGS...: runs the script again, with ARGS, as the leader of a
# session of its own, unless it is one already. Every process it starts then
# stays in that session, also one that leaves its parent (the accessibility
# bus and its registry, which D-Bus starts on demand), so end_of_run finds and
# ends them all, and nothing else.
in_own_session() {
    [ "$(session_of $$)" = $$ ] || exec setsid --wait bash "$0" "$@"
}

# begin_checks: counted checks (pass, fail, end_checks), the program kept in
# English unless a run asks for a language, and private folders: $work, $HOME
# and the XDG folders inside it, and $runtime as the session's runtime
# directory. D-Bus clients look for a session bus at $runtime/bus, where none
# listens unless the run starts one (start_session_bus), so the user's bus
# goes unused and none is started behind the run's back. At exit the program
# (prog_pid), the processes in `helpers` (last started first), the X server and
# whatever else is left in the run's session are ended, and the folders removed.
begin_checks() {
    passed=0
    failed=0
    export LC_ALL=C.UTF-8 LANG=C.UTF-8
    unset LANGUAGE
    work=$(mktemp -d)
    runtime=$(mktemp -d)
    export XDG_RUNTIME_DIR=$runtime DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
        XDG_CACHE_HOME=$work/home/.cache XDG_STATE_HOME=$work/home/.local/state
    mkdir -p "$HOME"
    unset SESSION_MANAGER DESKTOP_STARTUP_ID XDG_SESSION_ID AT_SPI_BUS_ADDRESS
    xvfb_pid=
    prog_pid=
    helpers=()
    ice_sockets=() # sockets that session managers leave behind
    trap end_of_run EXIT
}
pass() { echo "ok - $*"; passed=$((passed + 1)); }
fail() { echo "FAILED - $*"; failed=$((failed + 1)); }
# end_checks NAME: the tally; fails when any check did.
end_checks() {
    echo "$1: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# stop PID...: asks each process to end, and ends those left after two seconds.
stop() {
    (($#)) || return 0
    local pid left
    for pid in "$@"; do kill "$pid" 2>/dev/null; done
    for _ in $(seq 20); do
        left=()
        for pid in "$@"; do kill -0 "$pid" 2>/dev/null && [ "$(state_of "$pid")" != Z ] && left+=("$pid"); done
        ((${#left[@]})) || break
        sleep 0.1
    done
    for pid in "$@"; do kill -KILL "$pid" 2>/dev/null; done
    wait "$@" 2>/dev/null
    return 0
}
state_of() { stat_field "$1" 1; }

# session_members: every other live process in this run's session.
session_members() {
    local stat pid self=$BASHPID rest
    for stat in /proc/[0-9]*/stat; do
        read -r rest 2>/dev/null <"$stat" || continue
        pid=${rest%% *}
        set -- ${rest##*) }
        [ "$4" = $$ ] && [ "$1" != Z ] && [ "$pid" != $$ ] && [ "$pid" != "$self" ] && echo "$pid"
    done
}

end_of_run() {
    local i
    stop $prog_pid
    for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do stop "${helpers[i]}"; done
    stop $xvfb_pid
    # What the run's programs started in turn and left running; only in a
    # session of the run's own, where nothing else lives.
    if [ "$(session_of $$)" = $$ ]; then
        local left
        left=$(session_members)
        [ -z "$left" ] || stop $left
    fi
    rm -rf "$work" "$runtime" ${ice_sockets[@]+"${ice_sockets[@]}"}
}

# start_xvfb SCREEN LOG: starts Xvfb on a free display (it writes the number to a pipe once it listens), sets xvfb_pid
# and exports DISPLAY; says why and returns 1 when no server comes up. Without
# -noreset the server starts over whenever its last client leaves, dropping a
# client that connects meanwhile: openbox, started while a short-lived client
# came and went, failed to open the display in 5 of 25 rounds.
start_xvfb() {
    local display= display_fd
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 "$1" -nolisten tcp -noreset >"$2" 2>&1 &
    xvfb_pid=$!
    read -r -t 20 -u "$display_fd" display || true
    exec {display_fd}<&-
    if [ -z "$display" ]; then
        echo "FAILED - no X server could be started (see $2)"
        return 1
    fi
    export DISPLAY=:$display
}

# start_openbox LOG [OPENBOX-ARGS...]: the window manager on the run's X server;
# fails, saying so, if it does not come up within 10 s.
start_openbox() {
    local log=$1
    shift
    openbox "$@" >"$log" 2>&1 &
    helpers+=($!)
    for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "FAILED - the window manager did not start (see $log)"
    return 1
}

# start_session_bus LOG: a D-Bus session bus of the run's own, at the address
# begin_checks exported; the accessibility bus comes up on it when asked for.
start_session_bus() {
    dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$1" 2>&1 &
    helpers+=($!)
    for _ in $(seq 100); do [ -S "$runtime/bus" ] && return 0; sleep 0.1; done
    echo "FAILED - no D-Bus session bus could be started (see $1)"
    return 1
}

# at SECONDS: waits until that long after the copy, made at $copied_at
# (nanoseconds since the epoch, as date +%s%N gives them).
at() {
    local wait_ns=$(($1 * 1000000000 + copied_at - $(date +%s%N)))
    ((wait_ns > 0)) && sleep "$((wait_ns / 1000000000)).$(printf '%09d' $((wait_ns % 1000000000)))"
}

# hold_lock SECONDS: another process holds the lock of $file, the password
# file, as another copy of the program does while it saves.
hold_lock() {
    (umask 077 && : >"$file")
    flock --exclusive "$file" -c "echo held; sleep $1" >"$work/held" &
    helpers+=($!)
    for _ in $(seq 50); do [ -s "$work/held" ] && break; sleep 0.1; done
}
# expect_exit_zero WHAT HOW: waits up to ten seconds for the program (prog_pid)
# to end after HOW ("its window was closed"), passes WHAT on exit code 0 and
# fails it otherwise, then forgets prog_pid.
expect_exit_zero() {
    for _ in $(seq 100); do kill -0 "$prog_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$prog_pid" 2>/dev/null; then
        fail "$1: the program did not end when $2"
        kill "$prog_pid"
        wait "$prog_pid" 2>/dev/null
    else
        wait "$prog_pid"
        local code=$?
        [ "$code" -eq 0 ] && pass "$1: exit code 0" || fail "$1: exit code $code"
    fi
    prog_pid=
}

# start_session_manager LOG: a new xfce4-session (session_manager_pid), the one
# before ended, and its address exported for the programs started after.
# Its settings are in the run's own folders. Its failsafe session, the one it
# starts with no session saved, is openbox alone; it saves no session at
# logout, so the next manager started restarts nobody. It always reads
# /etc/xdg as well: every program that folder would start is hidden, and the
# one entry of the run's own writes the address clients connect to. It leaves
# its socket in the system's ICE folder when it ends: the run removes it.
start_session_manager() {
    local channel=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml entry
    export XDG_CONFIG_DIRS=$work/xdg
    if [ ! -e "$channel/xfce4-session.xml" ]; then
        mkdir -p "$XDG_CONFIG_DIRS" "$channel" "$XDG_CONFIG_HOME/autostart"
        cat >"$channel/xfce4-session.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-session" version="1.0">
  <property name="general" type="empty">
    <property name="FailsafeSessionName" type="string" value="Failsafe"/>
    <property name="SaveOnExit" type="bool" value="false"/>
  </property>
  <property name="startup" type="empty">
    <property name="ssh-agent" type="empty"><property name="enabled" type="bool" value="false"/></property>
    <property name="gpg-agent" type="empty"><property name="enabled" type="bool" value="false"/></property>
  </property>
  <property name="sessions" type="empty">
    <property name="Failsafe" type="empty">
      <property name="IsFailsafe" type="bool" value="true"/>
      <property name="Count" type="int" value="1"/>
      <property name="Client0_Command" type="array"><value type="string" value="openbox"/></property>
    </property>
  </property>
</channel>
EOF
        for entry in /etc/xdg/autostart/*.desktop; do
            [ -e "$entry" ] && printf '[Desktop Entry]\nType=Application\nName=hidden\nHidden=true\n' \
                >"$XDG_CONFIG_HOME/autostart/${entry##*/}"
        done
        cat >"$XDG_CONFIG_HOME/autostart/zentrel-test-address.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=address
Exec=sh -c 'printenv SESSION_MANAGER >$work/address.tmp && mv $work/address.tmp $work/address'
EOF
    fi
    [ -z "${session_manager_pid:-}" ] || stop "$session_manager_pid"
    rm -f "$work/address"
    # A logout that was cancelled saves the session, and the next manager
    # would start its programs again: each starts with none saved. It runs
    # in the work directory, where a program it started would save, and takes
    # a SESSION_MANAGER in its environment for another manager's.
    rm -rf "$XDG_CACHE_HOME/sessions"
    (cd "$work" && exec env -u SESSION_MANAGER xfce4-session) >>"$1" 2>&1 &
    session_manager_pid=$!
    helpers+=($session_manager_pid)
    ice_sockets+=("/tmp/.ICE-unix/$session_manager_pid")
    for _ in $(seq 200); do [ -s "$work/address" ] && break; sleep 0.1; done
    if [ ! -s "$work/address" ]; then
        echo "FAILED - xfce4-session did not start its session (see $1)"
        return 1
    fi
    SESSION_MANAGER=$(cat "$work/address")
    export SESSION_MANAGER
}
