#!/usr/bin/env bash
# Installs what is missing, builds Zentrel and starts it. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"

ensure_packages "${build_packages[@]}"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" --target zentrel -j "$(build_jobs)"
exec "$root/build/release/zentrel" "$@"
