#!/usr/bin/env bash
# Installs what is missing, builds Zentrel and runs every test headless.
# Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"

ensure_packages "${build_packages[@]}"

werror=OFF
[ "${CI:-}" = true ] && werror=ON

build=$root/build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTREL_WERROR=$werror
cmake --build "$build" -j "$(jobs)"
ctest --test-dir "$build" --output-on-failure -j "$(jobs)"
