#!/bin/bash
# bash sizelimit.sh KIB [--emulator EMULATOR] PROGRAM ARGS...: runs the program
# under a file size limit of KIB kibibytes, with SIGXFSZ ignored, so that a
# write beyond it fails with EFBIG instead of ending the process. EMULATOR
# (wine64, for the Windows build) runs PROGRAM when given.
set -euo pipefail
kib=$1
shift
if [ "$1" = --emulator ]; then
    # Wine sets up its prefix, and its server saves the registry, in files far
    # beyond the limit: both get going first, without it. Started away from
    # CTest's output, the server does not hold the test open for the seconds
    # it stays after its last program; it serves the program, then ends alone.
    "$2" cmd.exe /c exit </dev/null >/dev/null 2>&1 || {
        echo "sizelimit.sh: $2 cannot run cmd.exe" >&2
        exit 1
    }
    shift
fi
trap '' XFSZ
ulimit -f "$kib"
exec "$@"
