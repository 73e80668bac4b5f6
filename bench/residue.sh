#!/usr/bin/env bash
# How many of five passwords that were generated, saved with "Save All" and
# cleared can still be found in the running program's memory, as bytes or as
# UTF-16, and how many copies of them. Drives the real program under Xvfb with
# pointer clicks. With --paste, the first row is copied with Ctrl+C and pasted
# by another program (xclip) before the Clear, and the memory is searched once
# the clipboard has let the copy go, ten seconds after it.
# Needs root: the program is non-dumpable, so only root may read its memory.
#   bench/residue.sh [--paste] PATH/TO/zentrel
set -euo pipefail
paste=false
[ "$1" = --paste ] && paste=true && shift
prog=$(realpath "$1")
work=$(mktemp -d)
xvfb_pid= prog_pid=
cleanup() {
    [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# Its X server as the end-to-end tests start theirs (xvfb_pid, DISPLAY).
. "$(dirname "$0")/../tests/e2e/common.sh"
start_xvfb 1024x768x24 /dev/null
export LC_ALL=C.UTF-8
unset LANGUAGE QT_QPA_PLATFORM WAYLAND_DISPLAY
(cd "$work" && exec "$prog") >/dev/null 2>&1 &
prog_pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zentrel 3$' | head -n 1)
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$win")"
click() { xdotool mousemove --window "$win" "$1" $((HEIGHT + $2)) click 1; sleep 0.3; }
for _ in 1 2 3 4 5; do click 50 -82; done   # Generate
click 137 -51                               # Save All
sleep 1
if $paste; then
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    # From "Save All", which the click left with the focus, back to the list.
    xdotool key --clearmodifiers --delay 80 shift+Tab shift+Tab shift+Tab Home ctrl+c
    sleep 0.5
    [ -n "$(timeout 5 xclip -o -selection clipboard)" ] || { echo "nothing was pasted" >&2; exit 1; }
fi
click $((WIDTH - 50)) -82                   # Clear
sleep 1
# The copy stays on the clipboard, as it should, until its ten seconds are up.
$paste && sleep 10
python3 - "$prog_pid" "$work/Passwords.txt" <<'PY'
import re, sys
pid, saved = sys.argv[1], sys.argv[2]
passwords = open(saved, 'rb').read().split()
# As bytes (the plain C++ copies) and as UTF-16 (the toolkit's strings).
forms = {p: (p, p.decode().encode('utf-16-le')) for p in passwords}
found = {p: 0 for p in passwords}
with open(f'/proc/{pid}/maps') as maps, open(f'/proc/{pid}/mem', 'rb', 0) as mem:
    for line in maps:
        fields = line.split()
        start, end = (int(x, 16) for x in fields[0].split('-'))
        if 'r' not in fields[1] or (len(fields) > 5 and fields[5] in ('[vvar]', '[vsyscall]')):
            continue
        try:
            mem.seek(start)
            data = mem.read(end - start)
        except OSError:
            continue
        for p in passwords:
            found[p] += sum(data.count(form) for form in forms[p])
print(f"{len(passwords)} passwords saved and cleared; {sum(1 for n in found.values() if n)} still in memory, "
      f"{sum(found.values())} copies in all")
PY
