#!/usr/bin/env bash
# Another program appends lines to a large shared Passwords.txt while the real
# program, driven under Xvfb with pointer clicks, saves into it, which
# replaces the file: counts the other program's lines that are lost. The
# other program writes a numbered line every millisecond, opening the file by
# its name each time, in one of three ways:
#   none    takes no lock;
#   flock   takes the file's lock and writes through the descriptor it locked;
#   relock  takes the lock, then writes by the name, as `flock FILE -c 'echo >>FILE'` does.
#   bench/writer_during_save.sh PATH/TO/zentrel [RUNS [SIZE-MIB [KINDS...]]]
set -euo pipefail
prog=$(realpath "$1")
runs=${2:-3}
size_mib=${3:-100}
shift $(($# < 3 ? $# : 3))
kinds=("$@")
((${#kinds[@]})) || kinds=(none flock relock)

work=$(mktemp -d)
xvfb_pid= prog_pid= writer_pid=
cleanup() {
    [ -n "$writer_pid" ] && kill "$writer_pid" 2>/dev/null
    [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# Its X server as the end-to-end tests start theirs (xvfb_pid, DISPLAY).
. "$(dirname "$0")/../tests/e2e/common.sh"
start_xvfb 1024x768x24 /dev/null
export LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$work/runtime"
unset LANGUAGE QT_QPA_PLATFORM WAYLAND_DISPLAY

cat >"$work/writer.py" <<'EOF'
import fcntl, os, sys, time
kind, name, running, stop = sys.argv[1:5]
first = os.stat(name).st_ino
count = 0
replaced_meanwhile = False
while not os.path.exists(stop):
    line = b"writer-%08d\n" % count
    fd = os.open(name, os.O_WRONLY | os.O_APPEND)
    if kind != "none":
        fcntl.flock(fd, fcntl.LOCK_EX)
    if kind == "relock":
        by_name = os.open(name, os.O_WRONLY | os.O_APPEND)
        os.write(by_name, line)
        os.close(by_name)
    else:
        os.write(fd, line)
    os.close(fd)
    if count == 0:
        open(running, "w").close()
    count += 1
    replaced_meanwhile = replaced_meanwhile or os.stat(name).st_ino != first
    time.sleep(0.001)
# Whether the file was replaced while this wrote: else the run measured nothing.
print(count, "yes" if replaced_meanwhile else "no")
EOF

rows() { grep -cE '^[0-9A-Za-z]{15}$' "$1" || true; }

echo "file ${size_mib} MiB, mode 0644; one line every millisecond from the other writer"
for kind in "${kinds[@]}"; do
    for ((run = 1; run <= runs; ++run)); do
        dir=$work/$kind-$run
        mkdir "$dir"
        head -c $((size_mib * 1024 * 1024)) < <(yes '###############') >"$dir/Passwords.txt"
        chmod 0644 "$dir/Passwords.txt"
        inode=$(stat -c %i "$dir/Passwords.txt")
        (cd "$dir" && exec "$prog") >"$dir/program.log" 2>&1 &
        prog_pid=$!
        win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zentrel 3$' | head -n 1)
        sleep 0.5
        eval "$(xdotool getwindowgeometry --shell "$win")"
        click() { xdotool mousemove --window "$win" "$1" $((HEIGHT + $2)) click 1; sleep 0.3; }
        for _ in 1 2 3; do click 50 -82; done # Generate
        python3 "$work/writer.py" "$kind" "$dir/Passwords.txt" "$dir/running" "$dir/stop" >"$dir/written" &
        writer_pid=$!
        # Python takes its time to start on a busy machine: the save waits for its first line.
        for _ in $(seq 300); do [ -e "$dir/running" ] && break; sleep 0.05; done
        sleep 0.2
        began=$(date +%s%N)
        click 137 -51 # Save All
        for _ in $(seq 600); do
            [ "$(rows "$dir/Passwords.txt")" -ge 3 ] && break
            sleep 0.1
        done
        landed=$((($(date +%s%N) - began) / 1000000))
        sleep 0.3
        : >"$dir/stop"
        wait "$writer_pid"
        writer_pid=
        kill "$prog_pid"
        wait "$prog_pid" || true
        prog_pid=
        read -r written during <"$dir/written"
        replaced=no
        [ "$(stat -c %i "$dir/Passwords.txt")" != "$inode" ] && replaced=yes
        found=$(grep -E '^writer-[0-9]{8}$' "$dir/Passwords.txt" | sort -u | wc -l)
        twice=$(grep -E '^writer-[0-9]{8}$' "$dir/Passwords.txt" | sort | uniq -d | wc -l)
        echo "$kind run $run: the save landed within ${landed} ms; other writer's lines: $written written," \
            "$((written - found)) lost, $twice twice; program's rows in the file: $(rows "$dir/Passwords.txt") of 3;" \
            "replaced: $replaced, while the other wrote: $during; $(paste -sd' ' "$dir/program.log")"
        rm -rf "$dir"
    done
done
