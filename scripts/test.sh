#!/usr/bin/env bash
# Installs what is missing, builds Zentrel and runs every test headless:
#   - the whole suite against Qt 5 and against Qt 6,
#   - the whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer,
#   - the end-to-end test under a real X server (part of each suite),
#   - the Qt-free pieces built for Windows with mingw-w64 and run under wine,
#   - every translation catalogue up to date and complete (a test in each suite),
#   - the installable package; under CI=true it is installed with apt-get, the
#     end-to-end test runs against the installed program, and it is removed again.
# Under CI=true compiler warnings are errors. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"

ensure_packages "${build_packages[@]}" qt6-base-dev qt6-tools-dev qt6-l10n-tools \
    libxml2-utils qttranslations5-l10n qt6-translations-l10n \
    xvfb openbox wmctrl xdotool xclip x11-utils desktop-file-utils dpkg-dev \
    g++-mingw-w64-x86-64-posix wine64

werror=OFF
[ "${CI:-}" = true ] && werror=ON
started=$(date +%s)
export ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# suite NAME CMAKE-ARGS...: configures, builds and runs every test in build/NAME.
suite() {
    local dir=$root/build/$1
    shift
    echo "=== $(basename "$dir"): $*"
    cmake -S "$root" -B "$dir" -DZENTREL_WERROR=$werror "$@" >/dev/null
    cmake --build "$dir" -j "$(build_jobs)"
    ctest --test-dir "$dir" --output-on-failure -j "$(build_jobs)"
}

suite qt5 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTREL_QT_MAJOR=5
suite qt6 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTREL_QT_MAJOR=6
suite sanitize -DCMAKE_BUILD_TYPE=Debug -DZENTREL_QT_MAJOR=5 -DZENTREL_SANITIZE=ON

echo "=== windows: generation and the password file, under wine"
windir=$root/build/windows
export WINEDEBUG=-all WINEPREFIX=$windir/wineprefix
cmake -S "$root" -B "$windir" -DZENTREL_PLAIN_ONLY=ON -DZENTREL_WERROR=$werror \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
    -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 >/dev/null
cmake --build "$windir" -j "$(build_jobs)"
ctest --test-dir "$windir" --output-on-failure

echo "=== package"
desktop-file-validate "$root/data/zentrel.desktop"
pkgdir=$root/build/qt5
rm -f "$pkgdir"/zentrel_*.deb
(cd "$pkgdir" && cpack -G DEB >/dev/null)
deb=$(ls "$pkgdir"/zentrel_*.deb)
echo "built $deb"
if [ "${CI:-}" = true ]; then
    as_root=()
    [ "$(id -u)" -ne 0 ] && as_root=(sudo)
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
    status=0
    bash "$root/tests/e2e/run_e2e.sh" /usr/bin/zentrel "$pkgdir/tests/grabwindow" "$pkgdir/e2e-installed" || status=$?
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq zentrel
    [ "$status" -eq 0 ]
fi
echo "=== all tests passed in $(($(date +%s) - started)) s"
