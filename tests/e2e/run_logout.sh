#!/usr/bin/env bash
# A logout through a real X session manager, xfce4-session, with the program
# registered as its client: where passwords would be lost the program cancels
# the logout at once and asks as a close does, "Yes" closing it and "No"
# keeping it; the saves under way land first; a checkpoint ends nothing; with
# nothing to lose the program ends at once.
#   run_logout.sh PROGRAM OUTPUT-DIR
set -u
prog=$1
out=$2
mkdir -p "$out"

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
in_own_session "$@"

needs Xvfb:xvfb xdotool:xdotool wmctrl:wmctrl xprop:x11-utils openbox:openbox flock:util-linux \
    xfce4-session:xfce4-session dbus-daemon:dbus-daemon dbus-send:dbus-bin
skip_if_missing "the logout test"
begin_checks
start_xvfb 1280x1024x24 "$out/xvfb.log" || exit 1
start_session_bus "$out/dbus.log" || exit 1
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# No accessibility bus: nothing here reads it, and it would start with every program.
export NO_AT_BRIDGE=1
file=$work/Passwords.txt
: >"$out/manager.log"

# now_ms: milliseconds on a clock of the run's own.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# manager_call METHOD ARGS...: a method of the manager, on the run's bus.
manager_call() {
    dbus-send --session --print-reply=literal --dest=org.xfce.SessionManager /org/xfce/SessionManager \
        "org.xfce.Session.Manager.$1" "${@:2}" 2>/dev/null
}
# registered: the program is the manager's client: the client ID that the
# toolkit put on its window's leader names, to the manager, this program.
registered() {
    local leader id
    leader=$(xprop -id "$win" WM_CLIENT_LEADER | grep -o '0x[0-9a-f]*$')
    [ -n "$leader" ] || return 1
    id=$(xprop -id "$leader" SM_CLIENT_ID | sed -n 's/^SM_CLIENT_ID(STRING) = "\(.*\)"$/\1/p')
    [ -n "$id" ] || return 1
    dbus-send --session --print-reply --dest=org.xfce.SessionManager "/org/xfce/SessionClients/${id//-/_}" \
        org.xfce.Session.Client.GetSmProperties array:string:Program 2>/dev/null | grep -qF "string \"$prog\""
}
# start_program: starts the program in the work directory, its output in a
# log of its own (log), and waits for its window and its registration with
# the manager.
runs=0
start_program() {
    runs=$((runs + 1))
    # Window identifiers come round again with a new program.
    answered=
    log=$out/program-$runs.log
    (cd "$work" && exec "$prog") >"$log" 2>&1 &
    prog_pid=$!
    win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zentrel 3$' | head -n 1)
    [ -n "$win" ] || return 1
    sleep 0.3
    eval "$(xdotool getwindowgeometry --shell "$win")"
    for _ in $(seq 50); do registered && return 0; sleep 0.1; done
    fail "the program did not register with the session manager"
    return 1
}
# press BUTTON: a pointer click on "Generate" or "Save All", placed from the
# window's bottom edge; a save is given the time to start.
press() {
    case $1 in
    Generate) xdotool mousemove --window "$win" 50 $((HEIGHT - 82)) click 1 && sleep 0.1 ;;
    SaveAll) xdotool mousemove --window "$win" 137 $((HEIGHT - 51)) click 1 && sleep 0.3 ;;
    esac
}
lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }

# logout: what the desktop's "Log Out" does, without its dialog; the clock
# starts (since).
logout() {
    since=$(now_ms)
    xfce4-session-logout --logout >>"$out/manager.log" 2>&1
}
# questions: the windows with the program's title but its main window and
# the question answered last, which may take a moment to go.
questions() { xdotool search --onlyvisible --name '^Zentrel 3$' 2>/dev/null | grep -vx -e "$win" -e "${answered:-none}"; }
# question SECONDS: waits up to that long after `since` for the question;
# `question` is its window, `asked_after` when it showed.
question() {
    local deadline=$((since + $1 * 1000))
    question=
    while (($(now_ms) < deadline)); do
        question=$(questions | head -n 1)
        if [ -n "$question" ]; then
            asked_after=$(($(now_ms) - since))
            return 0
        fi
        sleep 0.05
    done
    return 1
}
# answer KEY: the key a person types into the question.
answer() {
    xdotool windowactivate --sync "$question" 2>/dev/null || xdotool windowfocus --sync "$question"
    sleep 0.2
    answered_at=$(now_ms)
    answered=$question
    xdotool key --clearmodifiers "$1"
}
# ends SECONDS PID: PID ends within that long; `ended_after` counts from
# `since`, and `asked` says whether a question showed meanwhile.
ends() {
    local deadline=$(($(now_ms) + $1 * 1000))
    asked=
    while kill -0 "$2" 2>/dev/null && (($(now_ms) < deadline)); do
        [ -n "$asked" ] || [ -z "$(questions)" ] || asked=yes
        sleep 0.05
    done
    kill -0 "$2" 2>/dev/null && return 1
    ended_after=$(($(now_ms) - since))
}
# program_ends WHAT: the program ends with status 0 within ten seconds,
# asking nothing, or WHAT fails.
program_ends() {
    if ! ends 10 "$prog_pid"; then
        fail "$1: the program did not end within 10 s"
        return 1
    fi
    wait "$prog_pid"
    local status=$?
    prog_pid=
    [ -z "$asked" ] || fail "$1: the program asked"
    ((status == 0)) && pass "$1: the program ends with status 0 after $ended_after ms" ||
        fail "$1: the program ended with status $status"
}
# manager_ends WHAT: xfce4-session ends its session with status 0.
manager_ends() {
    if ! ends 10 "$session_manager_pid"; then
        fail "$1: xfce4-session did not end its session within 10 s"
        return
    fi
    wait "$session_manager_pid" && pass "$1: xfce4-session ends the session, status 0" ||
        fail "$1: xfce4-session ended with status $?"
}
# manager_state: 1 while idle, 3 and 4 while logging out.
manager_state() { manager_call GetState | awk '{ print $2 }'; }
# manager_idle: xfce4-session is idle within five seconds.
manager_idle() {
    for _ in $(seq 50); do [ "$(manager_state)" = 1 ] && return 0; sleep 0.1; done
    return 1
}
# failed_save: a "Save All" fails: the file's name is taken by a folder.
failed_save() {
    mkdir "$file"
    press SaveAll
    sleep 0.3
}

# 1. A save failed: the logout is cancelled as the question opens, before
# any answer, and "No" keeps the program.
start_session_manager "$out/manager.log" || exit 1
if start_program; then
    pass "the program is xfce4-session's client"
    press Generate; press Generate
    failed_save
    logout
    if question 10; then
        sleep 0.3
        [ "$(questions | wc -l)" -eq 1 ] &&
            pass "a save failed + logout: the program asks, once, $asked_after ms after the logout" ||
            fail "a save failed + logout: $(questions | wc -l) questions show"
        manager_idle && [ -n "$(questions)" ] &&
            pass "the logout is cancelled before the answer: xfce4-session is idle, the question open" ||
            fail "the question open: xfce4-session is not idle, state '$(manager_state)', or the question went"
        answer n
        # Still so a moment later: the logout does not come back.
        sleep 0.5
        [ "$(manager_state)" = 1 ] && pass "\"No\": xfce4-session stays idle" ||
            fail "\"No\": xfce4-session is not idle, state '$(manager_state)'"
        if kill -0 "$prog_pid" 2>/dev/null && xdotool search --onlyvisible --name '^Zentrel 3$' | grep -qx "$win" &&
            [ -z "$(questions)" ]; then
            pass "\"No\": the program and its window stay, the question is gone"
        else
            fail "\"No\": the program or its window is gone, or a question is still there"
        fi
        # The rows are still there: the next "Save All" writes them.
        rmdir "$file"
        press SaveAll
        sleep 0.3
        [ "$(lines "$file")" -eq 2 ] && pass "\"No\": the 2 rows are kept, and the next Save All writes them" ||
            fail "\"No\": the next Save All wrote $(lines "$file") of 2 rows"
    else
        fail "a save failed + logout: no question within 10 s"
    fi
fi

# 2. Another save fails: the next logout asks again, and "Yes" closes the
# program, losing the password, as at a close; the logout after that ends the
# session.
if [ -n "$prog_pid" ] && kill -0 "$prog_pid" 2>/dev/null; then
    mv "$file" "$work/first.txt"
    press Generate
    failed_save
    logout
    if question 10; then
        pass "another failed save + logout: the program asks again, $asked_after ms after the logout"
        manager_idle || fail "another failed save + logout: the logout was not cancelled"
        answer y
        since=$answered_at
        program_ends "\"Yes\""
        manager_idle && [ -n "$session_manager_pid" ] && kill -0 "$session_manager_pid" &&
            pass "\"Yes\": the session goes on until the next logout" ||
            fail "\"Yes\": xfce4-session is in state '$(manager_state)'"
        logout
        manager_ends "\"Yes\", then a logout"
    else
        fail "another failed save + logout: no question within 10 s"
    fi
    rmdir "$file"
fi

# 3. A "Save All" waits for another process's lock as the logout comes: it
# lands before the program is ready, and then nothing is lost.
start_session_manager "$out/manager.log" || exit 1
if start_program; then
    for _ in 1 2 3 4 5; do press Generate; done
    hold_lock 1.5
    press SaveAll
    logout
    program_ends "saves waiting + logout"
    [ "$(lines "$file")" -eq 5 ] && pass "saves waiting + logout: all 5 rows are in the file" ||
        fail "saves waiting + logout: $(lines "$file") of 5 rows in the file"
    manager_ends "saves waiting + logout"
fi
rm -f "$file"

# 4. A checkpoint (the session saved, as xfce4-session's "Save Session"
# does) with a save failed: it ends nothing, and saving goes on. Then, with
# nothing to lose, the logout ends the program at once.
start_session_manager "$out/manager.log" || exit 1
if start_program; then
    press Generate; press Generate
    failed_save
    # The session saved, every client having answered, is the checkpoint's end.
    manager_call Checkpoint string: >/dev/null || fail "checkpoint: xfce4-session did not take it"
    for _ in $(seq 50); do compgen -G "$XDG_CACHE_HOME/sessions/xfce4-session-*" >/dev/null && break; sleep 0.1; done
    compgen -G "$XDG_CACHE_HOME/sessions/xfce4-session-*" >/dev/null ||
        fail "checkpoint: xfce4-session saved no session within 5 s"
    [ -z "$(questions)" ] || fail "checkpoint: the program asks"
    rmdir "$file"
    press SaveAll
    sleep 0.3
    if kill -0 "$prog_pid" 2>/dev/null && [ "$(lines "$file")" -eq 2 ] &&
        ! grep -q 'not saved$' "$log"; then
        pass "checkpoint: the program goes on, and the next Save All writes the 2 rows"
    else
        fail "checkpoint: the next Save All wrote $(lines "$file") of 2 rows, or the program ended or counted rows lost"
    fi
    press Generate
    logout
    program_ends "nothing to lose + logout"
    manager_ends "nothing to lose + logout"
fi
rm -f "$file"

# 5. One question at a time. The close's question is open as the logout comes:
# the logout's own takes its place, the logout is cancelled, and "No" keeps
# the window. Then the window is closed while the logout waits for a save that
# fails: one question is asked, and "Yes" to it closes the program.
start_session_manager "$out/manager.log" || exit 1
if start_program; then
    press Generate; press Generate
    failed_save
    since=$(now_ms)
    wmctrl -i -c "$win"
    if question 5; then
        closes=$question
        logout
        # The close's question goes, the logout's comes.
        for _ in $(seq 100); do
            [ -n "$(questions | grep -vx "$closes")" ] && ! questions | grep -qx "$closes" && break
            sleep 0.05
        done
        sleep 0.5
        if [ "$(questions | wc -l)" -eq 1 ] && ! questions | grep -qx "$closes"; then
            pass "close's question open + logout: the logout's question takes its place, one at a time"
        else
            fail "close's question open + logout: $(questions | wc -l) questions show"
        fi
        question 1
        manager_idle || fail "close's question open + logout: the logout was not cancelled"
        answer n
        if [ "$(manager_state)" = 1 ] && kill -0 "$prog_pid" 2>/dev/null &&
            xdotool search --onlyvisible --name '^Zentrel 3$' | grep -qx "$win" && [ -z "$(questions)" ]; then
            pass "\"No\" to it: the window stays, no question is left"
        else
            fail "\"No\" to it: the manager is in state '$(manager_state)', or the window or a question is not as it should be"
        fi
    else
        fail "closing after a failed save: no question within 5 s"
    fi
    rmdir "$file" 2>/dev/null
    hold_lock 3
    press SaveAll
    logout
    sleep 0.5
    wmctrl -i -c "$win"
    if question 6; then
        answer y
        since=$answered_at
        program_ends "closed while the logout waits, \"Yes\""
        logout
        manager_ends "closed while the logout waits, then a logout"
    else
        fail "closed while the logout waits for a failing save: no question within 6 s"
    fi
fi
rm -f "$file"
end_checks "the logout"
