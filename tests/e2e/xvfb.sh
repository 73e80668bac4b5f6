# Sourced by the end-to-end scripts. start_xvfb SCREEN LOG: starts Xvfb on a
# free display (it writes the number to a pipe once it listens), sets xvfb_pid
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
