#!/usr/bin/env bash
# Installs what is missing, builds Zentrel and runs every test headless:
#   - the whole suite against Qt 5 and against Qt 6,
#   - the whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer,
#   - the end-to-end test under a real X server (part of each suite), again
#     on Wayland under weston and under mutter, and against the clipboard
#     managers CopyQ, parcellite, clipit and diodon (part of the Qt 5 suite),
#   - what the screen reader Orca says while keys drive the program, and a
#     logout under a real X session manager, xfce4-session (both part of the
#     Qt 5 and Qt 6 suites),
#   - the whole program and its tests against Qt for Windows (built from
#     Debian's own source once per machine, by scripts/windows-qt.sh), the
#     tests under wine, the real program under wine on a private X server, and
#     the download of scripts/windows.sh, its installer installed, opened and
#     uninstalled under wine; with ZENTREL_WINDOWS_FULL=0 only the Qt-free
#     pieces, built for Windows and run under wine (no Qt build),
#   - every translation catalogue up to date and complete (a test in each suite),
#   - the Debian source and binary packages, built from an exported tree with
#     dpkg-buildpackage and checked as Debian checks packages (lintian on the
#     .changes, appstreamcli, desktop-file-validate, the manual page without
#     groff warnings), then built a second time from another exported tree in
#     another folder, which must give the same .deb; under CI=true it is
#     installed, its autopkgtest e2e runs the end-to-end test against the
#     installed program, and the package is purged again.
# Each build after the first, and the Windows and package steps, run in the
# background at the lowest priority while the suite before waits on its
# end-to-end tests; their output is shown in its place once they are done.
# Under CI=true compiler warnings are errors. Exits non-zero on any failure,
# naming the step that failed, the command and its line, and the steps that did
# not run.
# Run it as your own user (sudo is called for apt-get only, and under CI=true
# for the autopkgtest, which installs the package), or as root.
set -euo pipefail
set -o errtrace # the ERR trap below fires in functions too
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"

# The steps, in order; each is announced as it starts ("=== 2 of 6: qt6 ...").
steps=(qt5 qt6 sanitize windows package package-again)
[ "${CI:-}" = true ] && steps+=(autopkgtest)
declare -A background_pids=() # the jobs `background` started, by name; see there
step_now=0 # the running step's number, counted from 1; 0 before the first
failed_command= failed_line= failed_status=
# begin_step NAME WHAT: says which step starts, with the number of steps.
begin_step() {
    local i
    for i in "${!steps[@]}"; do
        if [ "${steps[i]}" = "$1" ]; then step_now=$((i + 1)); fi
    done
    echo "=== $step_now of ${#steps[@]}: $1 - $2"
}
trap 'failed_command=$BASH_COMMAND failed_line=$LINENO failed_status=$?' ERR
# on_exit: on failure, what failed and which steps did not run.
on_exit() {
    local status=$? pid
    for pid in "${background_pids[@]}"; do kill_tree "$pid"; done
    ((status)) || return 0
    local where="setting up, before the first step"
    ((step_now)) && where="step $step_now of ${#steps[@]}, ${steps[step_now - 1]}"
    echo >&2
    echo "=== scripts/test.sh FAILED (status $status) in $where" >&2
    [ -z "$failed_command" ] ||
        echo "    the command that failed, at scripts/test.sh line $failed_line (status $failed_status): $failed_command" >&2
    if ((step_now < ${#steps[@]})); then
        echo "    not run: ${steps[*]:step_now}" >&2
    fi
}
trap on_exit EXIT

ensure_packages "${build_packages[@]}" "${package_check_packages[@]}" qt6-base-dev qt6-base-private-dev qt6-tools-dev qt6-l10n-tools \
    libxml2-utils qttranslations5-l10n qt6-translations-l10n \
    xvfb openbox wmctrl xdotool xclip x11-utils python3-xlib pkgconf \
    weston qtwayland5 qt6-wayland wl-clipboard copyq mutter parcellite clipit diodon \
    orca speech-dispatcher at-spi2-core python3-pyatspi dbus-daemon xfce4-session \
    fuse3 python3-fusepy acl e2fsprogs \
    g++-mingw-w64-x86-64-posix wine64 nsis zip ccache fonts-dejavu-core

werror=OFF
[ "${CI:-}" = true ] && werror=ON
started=$(date +%s)
export ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# configure_and_build NAME CMAKE-ARGS...: configures and builds in build/NAME.
configure_and_build() {
    local dir=$root/build/$1
    shift
    cmake -S "$root" -B "$dir" -DZENTREL_WERROR=$werror "$@" >/dev/null
    cmake --build "$dir" -j "$(build_jobs)"
}
run_suite() { ctest --test-dir "$root/build/$1" --output-on-failure -j "$(build_jobs)"; }

# The suites' tests spend most of their time waiting on X servers, compositors
# and the screen reader, one end-to-end test at a time. So each build after
# the first runs meanwhile, in the background at the lowest priority: the
# Qt 6 build during the Qt 5 tests, the sanitizer build and the Windows step
# during the Qt 6 ones, the package steps during the sanitizer's. A step's output is
# shown whole, in its place among the steps, once it has run.
# background NAME COMMAND...: runs COMMAND (a function too) in the background,
# its output kept in build/NAME.log for `collect`.
background() {
    local name=$1
    shift
    (
        renice -n 19 -p "$BASHPID" >/dev/null
        trap 'echo "    the command that failed (status $?): $BASH_COMMAND" >&2' ERR
        "$@"
    ) >"$root/build/$name.log" 2>&1 &
    background_pids[$name]=$!
}
# collect NAME: waits for that background job and shows its output; fails as
# it failed, in the step it had come to.
collect() {
    local status=0 log=$root/build/$1.log reached
    wait "${background_pids[$1]}" || status=$?
    unset "background_pids[$1]"
    cat "$log"
    if ((status)); then
        reached=$(sed -n 's/^=== \([0-9]*\) of .*/\1/p' "$log" | tail -n 1)
        [ -z "$reached" ] || step_now=$reached
    fi
    return "$status"
}
# kill_tree PID: ends a background job and everything it started.
kill_tree() {
    local child
    for child in $(pgrep -P "$1"); do kill_tree "$child"; done
    kill "$1" 2>/dev/null || true
}

windows_step() {
    windir=$root/build/windows
    export WINEDEBUG=-all WINEPREFIX=$windir/wineprefix
    if [ "${ZENTREL_WINDOWS_FULL:-1}" = 0 ]; then
        begin_step windows "generation and the password file, built for Windows, under wine"
        cmake -S "$root" -B "$windir" -DZENTREL_PLAIN_ONLY=ON -DZENTREL_WERROR=$werror \
            -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
            -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
            -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 >/dev/null
        cmake --build "$windir" -j "$(build_jobs)"
        ctest --test-dir "$windir" --output-on-failure
        return
    fi
    begin_step windows "the program and its tests built for Windows against Qt for Windows, under wine; its download"
    local begun qt download
    begun=$(date +%s)
    # Qt for Windows, built from Debian's source once per machine (about an
    # hour the first time, at the lowest priority); reused after.
    qt=$("$root/scripts/windows-qt.sh" | tail -n 1)
    echo "Qt for Windows in $qt ($(($(date +%s) - begun)) s)"
    windir=$root/build/windows-qt
    export WINEPREFIX=$windir/wineprefix
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$root" -B "$windir" -DZENTREL_WERROR=$werror -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$qt" >/dev/null
    cmake --build "$windir" -j "$(build_jobs)"
    echo "built for Windows in $(($(date +%s) - begun)) s"
    ctest --test-dir "$windir" --output-on-failure -j "$(build_jobs)"
    # The download from the same build, and its installer under wine.
    download=$(ZENTREL_WINDOWS_BUILD=$windir "$root/scripts/windows.sh" 2>"$windir/download.log" | tail -n 2) || {
        tail -n 40 "$windir/download.log" >&2
        echo "FAILED - scripts/windows.sh, see $windir/download.log" >&2
        exit 1
    }
    tail -n 1 "$windir/download.log"
    bash "$root/tests/e2e/run_installer.sh" "$(tail -n 1 <<<"$download")" "$windir/installer-test"
    echo "the windows step took $(($(date +%s) - begun)) s"
}

# export_tree DIR: the tracked files as they stand, uncommitted changes included.
export_tree() {
    mkdir -p "$1"
    if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
        local tree
        # With a stale index (files touched, or given another owner, since git
        # last looked), git 2.39's `stash create` fails without a word: bring
        # the index up to date first. Its status only tells whether files changed.
        git -C "$root" update-index -q --refresh >/dev/null 2>&1 || true
        tree=$(git -C "$root" -c user.name=test -c user.email=test@invalid stash create)
        git -C "$root" archive "${tree:-HEAD}" | tar -x -C "$1"
    else
        tar -C "$root" --exclude=./build -c . | tar -x -C "$1"
    fi
}

# build_package DIR [DPKG-BUILDPACKAGE-ARGS...]: source and binary packages from
# an exported tree in DIR/src, as a Debian maintainer builds them; they land in DIR.
build_package() {
    local dir=$1
    shift
    local begun
    begun=$(date +%s)
    rm -rf "$dir"
    export_tree "$dir/src"
    if ! (cd "$dir/src" && dpkg-buildpackage -us -uc "$@") >"$dir/build.log" 2>&1; then
        tail -n 60 "$dir/build.log" >&2
        echo "FAILED - dpkg-buildpackage, see $dir/build.log" >&2
        exit 1
    fi
    echo "${DEB_BUILD_OPTIONS:+DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS }dpkg-buildpackage -us -uc $* took $(($(date +%s) - begun)) s"
}

package_step() {
    begin_step package "the Debian package, built and checked as Debian checks it"
    desktop-file-validate "$root/data/zentrel.desktop"
    if ! LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$root/data/zentrel.1" \
        2>"$root/build/man-warnings.txt" >/dev/null || [ -s "$root/build/man-warnings.txt" ]; then
        echo "FAILED - groff warnings in data/zentrel.1:" >&2
        cat "$root/build/man-warnings.txt" >&2
        exit 1
    fi

    pkgdir=$root/build/package
    # The suites above ran every test on these sources; run again inside the package
    # build they took over four minutes more here. `dpkg-buildpackage -us -uc`
    # without nocheck runs them as a Debian build machine does.
    DEB_BUILD_OPTIONS="nocheck parallel=$(build_jobs)" build_package "$pkgdir"
    changes=$(ls "$pkgdir"/zentrel_*.changes)
    deb=$(ls "$pkgdir"/zentrel_*_*.deb)
    echo "built $deb ($(stat -c %s "$deb") bytes)"
    appstreamcli validate --no-net "$pkgdir"/src/debian/zentrel/usr/share/metainfo/*.metainfo.xml
    # What the package must hold besides the program.
    contents=$(dpkg-deb -c "$deb")
    for file in usr/share/man/man1/zentrel.1.gz usr/share/applications/zentrel.desktop usr/share/metainfo/org.example.zentrel.metainfo.xml \
        usr/share/icons/hicolor/scalable/apps/zentrel.svg usr/share/icons/hicolor/48x48/apps/zentrel.png \
        usr/share/doc/zentrel/copyright usr/share/doc/zentrel/changelog.gz; do
        if ! grep -q " \./$file\$" <<<"$contents"; then
            echo "FAILED - $deb lacks $file" >&2
            exit 1
        fi
    done
    # Errors and warnings on any part of the upload fail, and so does a binary that
    # lacks PIE, relro or bind-now; lintian counts fortify by a list of functions
    # this program may not call, so that tag stays advisory.
    lintian_status=0
    lintian --pedantic --display-info --fail-on error,warning "$changes" >"$pkgdir/lintian.txt" 2>&1 || lintian_status=$?
    grep -v '^running with root privileges' "$pkgdir/lintian.txt" || true
    if [ "$lintian_status" -ne 0 ] || grep -q 'hardening-no-\(pie\|relro\|bindnow\)' "$pkgdir/lintian.txt"; then
        echo "FAILED - lintian (status $lintian_status) found the problems above in $changes" >&2
        exit 1
    fi
}

package_again_step() {
    begin_step package-again "the package built again from an exported tree, elsewhere, later, under another umask"
    # Byte for byte the same .deb, or someone checking a published package against
    # this source could not tell it apart from a tampered one.
    second=$(mktemp -d)
    (umask 0002 && DEB_BUILD_OPTIONS="nocheck parallel=$(build_jobs)" build_package "$second")
    deb2=$(ls "$second"/zentrel_*_*.deb)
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
}

autopkgtest_step() {
    # Of the tests in debian/tests, CI runs the X11 one: it shows that the
    # installed program, with its translations and icon, works. The Wayland,
    # CopyQ and Orca ones drive the same Qt 5 code the qt5 step has just
    # tested, and would add two minutes; `autopkgtest CHANGES -- null` runs all.
    autopkgtests=(e2e)
    begin_step autopkgtest "the package's autopkgtest ${autopkgtests[*]}, against the installed program"
    as_root=()
    [ "$(id -u)" -ne 0 ] && as_root=(sudo)
    # The null runner installs the package and the test's dependencies on this
    # machine; purging it afterwards must leave nothing behind.
    status=0
    wait_for_apt_lock
    autopkgtest_started=$(date +%s)
    "${as_root[@]}" autopkgtest --quiet "${autopkgtests[@]/#/--test-name=}" --output-dir "$pkgdir/autopkgtest" \
        "$changes" -- null || status=$?
    wait_for_apt_lock
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$apt_lock_wait" \
        purge -y -qq zentrel
    echo "autopkgtest and purge took $(($(date +%s) - autopkgtest_started)) s"
    if [ "$status" -ne 0 ]; then
        cat "$pkgdir/autopkgtest/log" 2>/dev/null | tail -n 60 >&2
        echo "FAILED - the autopkgtest (status $status), see $pkgdir/autopkgtest" >&2
        return 1
    fi
    for path in /usr/bin/zentrel /usr/share/doc/zentrel /usr/share/metainfo/org.example.zentrel.metainfo.xml; do
        [ ! -e "$path" ] || { echo "FAILED - $path is left after purging the package" >&2; exit 1; }
    done
}

# The package steps after the suites: run in the background, beside the
# Windows step, which mostly waits on wine. Under CI=true the autopkgtest of
# the first package runs while the second is built.
later_steps() {
    package_step
    local tested=
    if [ "${CI:-}" = true ]; then
        pkgdir=$root/build/package
        changes=$(ls "$pkgdir"/zentrel_*.changes)
        autopkgtest_step >"$root/build/autopkgtest.log" 2>&1 &
        tested=$!
    fi
    package_again_step
    if [ -n "$tested" ]; then
        local status=0
        wait "$tested" || status=$?
        cat "$root/build/autopkgtest.log"
        return "$status"
    fi
}

qt5_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTREL_QT_MAJOR=5)
qt6_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTREL_QT_MAJOR=6)
sanitize_args=(-DCMAKE_BUILD_TYPE=Debug -DZENTREL_QT_MAJOR=5 -DZENTREL_SANITIZE=ON)
mkdir -p "$root/build"

# Qt for Windows takes long to build where it is not there yet: it starts
# first, and the Windows step waits for it (at once where it is there).
[ "${ZENTREL_WINDOWS_FULL:-1}" = 0 ] || background qt-for-windows "$root/scripts/windows-qt.sh"

begin_step qt5 "every test against Qt 5: ${qt5_args[*]}"
configure_and_build qt5 "${qt5_args[@]}"
background build-qt6 configure_and_build qt6 "${qt6_args[@]}"
run_suite qt5

begin_step qt6 "every test against Qt 6: ${qt6_args[*]}"
collect build-qt6
background build-sanitize configure_and_build sanitize "${sanitize_args[@]}"
background windows windows_step
run_suite qt6

begin_step sanitize "every test under AddressSanitizer and UBSan: ${sanitize_args[*]}"
collect build-sanitize
package_started=$(date +%s)
background later-steps later_steps
run_suite sanitize
collect windows
collect later-steps
[ -z "${background_pids[qt-for-windows]:-}" ] || collect qt-for-windows
echo "=== package leg: $(($(date +%s) - package_started)) s"
echo "=== all tests passed in $(($(date +%s) - started)) s"
