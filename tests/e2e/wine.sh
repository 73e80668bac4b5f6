# Shared by the runs under wine; sourced after common.sh and begin_checks.

# start_wine_desktop OUT: a private X server with openbox, and a fresh wine
# prefix in OUT/wineprefix; all of it, and the program in `prog_pid`, ends
# with the run. `wine` is the wine to run programs with.
start_wine_desktop() {
    local out=$1
    rm -rf "$out/wineprefix"
    export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wine=/usr/lib/wine/wine64
    trap end_wine EXIT
    start_xvfb 1280x1024x24 "$out/xvfb.log" || exit 1
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
    start_openbox "$out/openbox.log" || exit 1
    # A fresh prefix takes its time once; the window's wait should not pay it.
    local begun
    begun=$(date +%s)
    "$wine" wineboot --init >"$out/wineboot.log" 2>&1
    echo "X server $DISPLAY with openbox; wine prefix $WINEPREFIX ready in $(($(date +%s) - begun)) s"
}

end_wine() {
    stop $prog_pid
    prog_pid=
    /usr/lib/wine/wineserver -k 2>/dev/null
    end_of_run
}

# wait_for_window: sets `win` to the visible window "Zentrel 3" once there is
# one, within a minute; fails otherwise. Not `xdotool search --sync`: it gives
# up on a window of wine's that goes while it looks (BadWindow), as one did here.
wait_for_window() {
    win=
    for _ in $(seq 200); do
        win=$(xdotool search --onlyvisible --name '^Zentrel 3$' 2>/dev/null | head -n 1)
        [ -n "$win" ] && return 0
        sleep 0.3
    done
    return 1
}
