# Sourced by the end-to-end scripts.

# begin_checks: counted checks (pass, fail, end_checks), the program kept in
# English unless a run asks for a language, and private folders: $work, and
# $runtime as the session's runtime directory. At exit the program
# (prog_pid), the processes in `helpers` (last started first) and the X server
# are stopped, and both folders removed.
begin_checks() {
    passed=0
    failed=0
    export LC_ALL=C.UTF-8 LANG=C.UTF-8
    unset LANGUAGE
    work=$(mktemp -d)
    runtime=$(mktemp -d)
    export XDG_RUNTIME_DIR=$runtime
    xvfb_pid=
    prog_pid=
    helpers=()
    trap end_of_run EXIT
}
pass() { echo "ok - $*"; passed=$((passed + 1)); }
fail() { echo "FAILED - $*"; failed=$((failed + 1)); }
# end_checks NAME: the tally; fails when any check did.
end_checks() {
    echo "$1: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
end_of_run() {
    [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
    local i
    for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do kill "${helpers[i]}" 2>/dev/null; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work" "$runtime"
}

# start_xvfb SCREEN LOG: starts Xvfb on a free display (it writes the number to a pipe once it listens), sets xvfb_pid
# and exports DISPLAY; says why and returns 1 when no server comes up.
start_xvfb() {
    local display= display_fd
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 "$1" -nolisten tcp >"$2" 2>&1 &
    xvfb_pid=$!
    read -r -t 20 -u "$display_fd" display || true
    exec {display_fd}<&-
    if [ -z "$display" ]; then
        echo "FAILED - no X server could be started (see $2)"
        return 1
    fi
    export DISPLAY=:$display
}

# at SECONDS: waits until that long after the copy, made at $copied_at
# (nanoseconds since the epoch, as date +%s%N gives them).
at() {
    local wait_ns=$(($1 * 1000000000 + copied_at - $(date +%s%N)))
    ((wait_ns > 0)) && sleep "$((wait_ns / 1000000000)).$(printf '%09d' $((wait_ns % 1000000000)))"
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
