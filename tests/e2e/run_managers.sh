#!/usr/bin/env bash
# The clipboard against the X11 clipboard managers that keep every copy and
# put their newest one back once a program that owned the clipboard ends:
# each manager runs in turn under Xvfb and openbox, in a private D-Bus session
# and home, while the program copies a password with Ctrl+C. The clear 10 s
# later puts back the ordinary copy made before; after a second copy and an
# immediate close, the manager must put back that one, not the password.
#   run_managers.sh PROGRAM OUTPUT-DIR [MANAGER...]
# MANAGER is one of parcellite, clipit, diodon, qlipper, xfce4-clipman, gpaste,
# copyq and klipper; by default parcellite, clipit and diodon. With
# MANAGERS_RECORD_ONLY=1 what each manager did is recorded in OUTPUT-DIR/table.txt and
# nothing checked, which gives the same record for any build of the program.
set -u
prog=$(realpath "$1")
out=$(mkdir -p "$2" && realpath "$2")
shift 2
managers=("$@")
((${#managers[@]})) || managers=(parcellite clipit diodon)
here=$(cd "$(dirname "$0")" && pwd)

. "$here/common.sh"
in_own_session "$prog" "$out" "${managers[@]}"
needs Xvfb:xvfb openbox:openbox xdotool:xdotool wmctrl:wmctrl xclip:xclip dbus-daemon:dbus-daemon
for manager in "${managers[@]}"; do
    case $manager in
    parcellite) needs parcellite:parcellite ;;
    clipit) needs clipit.real:clipit ;;
    diodon) needs diodon:diodon zeitgeist-daemon:zeitgeist-core ;;
    qlipper) needs qlipper:qlipper ;;
    xfce4-clipman) needs xfce4-clipman:xfce4-clipman ;;
    gpaste) needs /usr/libexec/gpaste/gpaste-daemon:gpaste-2 ;;
    copyq) needs copyq:copyq ;;
    klipper) needs klipper:plasma-workspace ;;
    *) echo "FAILED - no such clipboard manager here: $manager"; exit 1 ;;
    esac
done
skip_if_missing "the clipboard manager test"

begin_checks
start_xvfb 1024x768x24 "$out/xvfb.log" || exit 1
# Every manager's D-Bus services (zeitgeist for diodon, GPaste's daemon) start
# on the run's own bus and end with the run.
start_session_bus "$out/dbus.log" || exit 1
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
start_openbox "$out/openbox.log" --sm-disable || exit 1

clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
keys() {
    xdotool key --clearmodifiers --delay 80 "$@"
    sleep 0.4
}
# bus_pid NAME: the process that owns NAME on the session bus.
bus_pid() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '/uint32/ { print $2 }'
}
# What the clipboard holds, in words: the password, the ordinary copy, nothing.
holds() {
    case $1 in
    "") echo "nothing" ;;
    "$password") echo "the password" ;;
    "$ordinary") echo "the earlier copy" ;;
    *) echo "'${1:0:30}'" ;;
    esac
}

manager_pid=
manager_version=
# start_manager NAME: starts it with a home of its own, and its version.
start_manager() {
    export HOME=$work/$1 XDG_CONFIG_HOME=$work/$1/.config XDG_DATA_HOME=$work/$1/.local/share \
        XDG_CACHE_HOME=$work/$1/.cache
    mkdir -p "$HOME"
    # What the bus starts for the manager (zeitgeist for diodon) lives there too.
    dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
    local command
    case $1 in
    parcellite) command=(parcellite -n) ;;
    clipit) command=(clipit.real -n) ;;
    diodon) command=(diodon) ;;
    qlipper) command=(qlipper) ;;
    xfce4-clipman) command=(xfce4-clipman) ;;
    gpaste) command=(/usr/libexec/gpaste/gpaste-daemon) ;;
    copyq) command=(copyq) ;;
    klipper) command=(klipper) ;;
    esac
    "${command[@]}" >"$out/$1.log" 2>&1 &
    manager_pid=$!
    local package=$1
    case $1 in gpaste) package=gpaste-2 ;; klipper) package=plasma-workspace ;; esac
    manager_version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null | sed 's/^[0-9]*://; s/-[^-]*$//')
}
stop_manager() {
    stop "$manager_pid"
    manager_pid=
    # What the session bus started for it.
    local name pid
    for name in org.gnome.zeitgeist.Engine org.gnome.zeitgeist.SimpleIndexer org.gnome.GPaste; do
        pid=$(bus_pid "$name")
        [ -n "$pid" ] && stop "$pid"
    done
    return 0
}

# ordinary_copy TEXT: copies TEXT as any program does, and waits until the
# manager has read it: the managers that look by the clock do so every half
# second.
ordinary_copy() {
    ordinary=$1
    printf '%s' "$1" | xclip -selection clipboard
    sleep 1.5
}

# One run of the program: Return generates, three Tabs reach the list, Ctrl+C
# copies; 12 s later (the clear comes at 10) Ctrl+C copies again, and the
# window is closed at once. Sets password, at12 and after_exit.
password= at12= after_exit=
program_run() {
    password= at12= after_exit=
    (cd "$work" && exec "$prog") >>"$out/program.log" 2>&1 &
    prog_pid=$!
    local win
    win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zentrel 3$' | head -n 1)
    if [ -z "$win" ]; then
        fail "$manager: the window did not appear (see $out/program.log)"
        stop "$prog_pid"
        prog_pid=
        return 1
    fi
    sleep 0.5
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    sleep 0.3
    keys Return
    keys Tab Tab Tab
    keys ctrl+c
    copied_at=$(date +%s%N)
    password=$(clipboard)
    at 12
    at12=$(clipboard)
    xdotool key --clearmodifiers ctrl+c
    wmctrl -i -c "$win"
    expect_exit_zero "$manager: the program" "its window was closed"
    # The manager's turn to react to the program's exit.
    sleep 2
    after_exit=$(clipboard)
    return 0
}

table=$out/table.txt
: >"$table"
for manager in "${managers[@]}"; do
    start_manager "$manager"
    sleep 2 # the manager sets itself up and starts watching the clipboard
    echo "== $manager $manager_version"

    ordinary_copy "an ordinary copy before the password"
    program_run || { stop_manager; continue; }
    at12=$(holds "$at12") after_exit=$(holds "$after_exit")
    echo "   copied: $at12 at 12 s; copied again and closed at once: $after_exit after exit"

    # Ordinary copies reach the manager: one more, then the program's
    # passwords are looked for in its files once it has saved them and ended.
    ordinary_copy "the last ordinary copy"
    stop_manager
    on_disk=
    [ -n "$password" ] && grep -rqF -- "$password" "$HOME" && on_disk=$(grep -rlF -- "$password" "$HOME" | head -n 1)
    ordinary_on_disk=no
    grep -rqF "the last ordinary copy" "$HOME" && ordinary_on_disk=yes
    stored=no
    [ -n "$on_disk" ] && stored="yes, ${on_disk#"$HOME"/}"
    echo "   passwords on disk: $stored (ordinary copies on disk: $ordinary_on_disk)"
    printf '%s\t%s\t%s\t%s\t%s\n' "$manager" "$manager_version" "$stored" "$at12" "$after_exit" >>"$table"

    [ "${MANAGERS_RECORD_ONLY:-}" = 1 ] && continue
    if [[ $password =~ ^[0-9a-zA-Z]{15}$ ]]; then
        pass "$manager: Ctrl+C put the password on the clipboard"
    else
        fail "$manager: Ctrl+C put '${password:0:30}' on the clipboard"
    fi
    if [ "$at12" = "the earlier copy" ]; then
        pass "$manager: 10 s after the copy the earlier copy is back"
    else
        fail "$manager: 12 s after the copy the clipboard holds $at12, not the earlier copy"
    fi
    if [ "$after_exit" = "the earlier copy" ]; then
        pass "$manager: copied again and closed at once, the earlier copy is back after exit"
    else
        fail "$manager: copied again and closed at once, after exit the clipboard holds $after_exit"
    fi
done
cat "$table"
[ "${MANAGERS_RECORD_ONLY:-}" = 1 ] && exit 0
end_checks "e2e managers"
