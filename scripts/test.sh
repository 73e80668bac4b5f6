#!/usr/bin/env bash
# Installs what is missing, builds Zentrel and runs every test headless:
#   - the whole suite against Qt 5 and against Qt 6,
#   - the whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer,
#   - the end-to-end test under a real X server (part of each suite),
#   - the Qt-free pieces built for Windows with mingw-w64 and run under wine,
#   - every translation catalogue up to date and complete (a test in each suite),
#   - the installable package, checked as Debian checks packages (lintian,
#     appstreamcli, desktop-file-validate, the manual page without groff
#     warnings), then built a second time from an exported tree in another
#     folder, which must give the same bytes; under CI=true it is installed
#     with apt-get, the end-to-end test runs against the installed program,
#     and it is removed again.
# Under CI=true compiler warnings are errors. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"

ensure_packages "${build_packages[@]}" "${package_check_packages[@]}" qt6-base-dev qt6-tools-dev qt6-l10n-tools \
    libxml2-utils qttranslations5-l10n qt6-translations-l10n \
    xvfb openbox wmctrl xdotool xclip x11-utils \
    fuse3 python3-fusepy \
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
if ! LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$root/data/zentrel.1" \
    2>"$root/build/man-warnings.txt" >/dev/null || [ -s "$root/build/man-warnings.txt" ]; then
    echo "FAILED - groff warnings in data/zentrel.1:" >&2
    cat "$root/build/man-warnings.txt" >&2
    exit 1
fi
pkgdir=$root/build/qt5
appstreamcli validate --no-net "$pkgdir"/*.metainfo.xml
rm -f "$pkgdir"/zentrel_*.deb
(cd "$pkgdir" && cpack -G DEB >/dev/null)
deb=$(ls "$pkgdir"/zentrel_*.deb)
echo "built $deb ($(stat -c %s "$deb") bytes)"
# Errors and warnings fail, and so does a binary that lacks PIE, relro or
# bind-now; lintian counts fortify by a list of functions this program may not
# call, so that tag stays advisory.
lintian_status=0
lintian --display-info --fail-on error,warning "$deb" >"$pkgdir/lintian.txt" 2>&1 || lintian_status=$?
cat "$pkgdir/lintian.txt"
if [ "$lintian_status" -ne 0 ] || grep -q 'hardening-no-\(pie\|relro\|bindnow\)' "$pkgdir/lintian.txt"; then
    echo "FAILED - lintian (status $lintian_status) found the problems above in $deb" >&2
    exit 1
fi

echo "=== package: built again from an exported tree, elsewhere, later, under another umask"
# Byte for byte the same .deb, or someone checking a published package against
# this source could not tell it apart from a tampered one.
second=$(mktemp -d)
mkdir "$second/src"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    # The tracked files as they stand, uncommitted changes included.
    tree=$(git -C "$root" -c user.name=test -c user.email=test@invalid stash create)
    git -C "$root" archive "${tree:-HEAD}" | tar -x -C "$second/src"
else
    tar -C "$root" --exclude=./build -c . | tar -x -C "$second/src"
fi
(
    umask 0002
    cmake -S "$second/src" -B "$second/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTREL_QT_MAJOR=5 \
        -DZENTREL_WERROR=$werror -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
    cmake --build "$second/build" -j "$(build_jobs)" --target zentrel compressed_docs >/dev/null
    cd "$second/build" && cpack -G DEB >/dev/null
)
deb2=$(ls "$second"/build/zentrel_*.deb)
sha256sum "$deb" "$deb2"
if ! cmp -s "$deb" "$deb2"; then
    echo "FAILED - the two builds of the package differ" >&2
    if command -v diffoscope >/dev/null; then
        diffoscope --text "$root/build/package-diff.txt" "$deb" "$deb2" >/dev/null 2>&1 || true
        head -n 100 "$root/build/package-diff.txt" >&2
    fi
    rm -rf "$second"
    exit 1
fi
rm -rf "$second"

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
