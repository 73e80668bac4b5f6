#!/usr/bin/env bash
# Installs what is missing, builds Zentrel into build/release and starts it.
# Arguments go to the program. Run it as your own user, from a terminal in
# your desktop session; sudo is called for apt-get only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# --help answers at once, before anything is installed or built: what this
# script does, and the program's own options once it is built.
for argument in "$@"; do
    case $argument in
    -h | --help | --help-all)
        cat <<'EOF'
Usage: scripts/run.sh [ZENTREL-OPTIONS...]
Installs what building Zentrel needs and is missing (apt-get, through sudo
unless run as root), builds it into build/release and starts it in the
current folder, where it saves Passwords.txt. Every argument goes to the
program.
EOF
        if [ -x "$root/build/release/zentrel" ]; then
            echo
            echo "The program's own options (scripts/run.sh passes them on):"
            "$root/build/release/zentrel" "$argument"
        else
            echo "Once it is built, scripts/run.sh --help also lists the program's own options."
        fi
        exit 0
        ;;
    esac
done

. "$root/scripts/packages.sh"

# The window needs a display, which the toolkit finds through DISPLAY (X11) or
# WAYLAND_DISPLAY; --help and --version answer without one, and -platform or
# -display name one on the command line. Without one the program could only
# say that it has none, so say so before building for minutes.
needs_display=yes
[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ] || needs_display=
for argument in "$@"; do
    case $argument in
    -v | --version | -platform | --platform | -display | --display) needs_display= ;;
    esac
done
if [ -n "$needs_display" ]; then
    cat >&2 <<'EOF'
scripts/run.sh: there is no display to show Zentrel's window on: DISPLAY and
WAYLAND_DISPLAY are both unset, as over SSH or on a console.
Run it from a terminal in your desktop session, or, without a desktop, on a
virtual X server (Debian: sudo apt-get install xvfb):
    xvfb-run -a scripts/run.sh
scripts/run.sh --help and --version answer without a display.
EOF
    exit 1
fi

ensure_packages "${build_packages[@]}"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" --target zentrel -j "$(build_jobs)"

# A login as root (su, sudo -i) has no runtime folder, and the toolkit would
# say so at every start: the program gets one of its own, readable by you
# alone, as a desktop session gives one.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
    export XDG_RUNTIME_DIR=$root/build/runtime
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 0700 "$XDG_RUNTIME_DIR"
fi
exec "$root/build/release/zentrel" "$@"
