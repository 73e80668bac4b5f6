#!/usr/bin/env bash
# Builds Qt 5 for 64-bit Windows with mingw-w64 from Debian's own qtbase source,
# the same version as the machine's Qt, once per machine, and prints the folder
# it lies in (its last line). Only what Zentrel and its tests use is built:
# Core, Gui, Widgets, Test, the windows and offscreen platform plugins, the
# windowsvista style, and the host tools (qmake, moc, rcc, uic) to build with.
# Qt's own translations for de, fr and es come from qttranslations5-l10n.
#
# The folder is ${XDG_CACHE_HOME:-~/.cache}/zentrel/qt-VERSION-HASH, HASH naming
# the build options; an existing one is reused. It is built elsewhere and
# renamed into place at the end, so a build cut short is never taken for whole.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"

ensure_packages dpkg-dev g++ make perl python3 g++-mingw-w64-x86-64-posix qttranslations5-l10n libqt5core5a >&2

version=$(dpkg-query -W -f='${Version}' libqt5core5a)
# Debian's source lacks src/3rdparty/wintab (its licence): no tablet events.
options=(-xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32- -release -shared
    -opensource -confirm-license -no-opengl -no-dbus -nomake examples -nomake tests
    -no-feature-network -no-feature-sql -no-feature-printer -no-feature-concurrent -no-feature-xml
    -qt-zlib -qt-libpng -no-libjpeg -qt-freetype -no-harfbuzz -no-icu -no-feature-tabletevent -no-feature-direct2d)
# The offscreen platform plugin, on which the tests run, needs FreeType on
# Windows: Qt's own copy.
# With these options qtbase builds Core, Gui, Widgets, Test, WinMain, the host
# tools, and as plugins the windows, offscreen and minimal platforms, the
# windowsvista style and the gif and ico image formats: what Zentrel uses.
translations=(de fr es)
hash=$(printf '%s\n' "${options[@]}" x86_64-w64-mingw32-g++-posix \
    "$(x86_64-w64-mingw32-g++-posix -dumpfullversion)" | sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zentrel
final=$cache/qt-${version//[^A-Za-z0-9.+-]/_}-$hash

mkdir -p "$cache"
# One build at a time: a second caller waits, then finds the first one's folder.
exec 9>"$cache/.qt-build.lock"
flock 9
if [ -f "$final/.complete" ]; then
    echo "$final"
    exit 0
fi

begun=$(date +%s)
# A build cut short goes on where it stopped: the work folder is named by the
# version alone, and configure and make take up what is there. Others go.
work=$cache/.qt-work-${version//[^A-Za-z0-9.+-]/_}
for old in "$cache"/.qt-work* "$cache"/qt-*.tmp-*; do
    [ "$old" = "$work" ] || rm -rf "$old"
done
mkdir -p "$work"
log=$cache/qt-build.log
echo "Building Qt $version for Windows in $work (log: $log); over an hour on a busy 2-core machine" >&2

# apt-get source needs a deb-src entry for the machine's own Debian suites.
if ! apt-cache showsrc qtbase-opensource-src 2>/dev/null | grep -q "^Version: $version\$"; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -n 's/^Types: deb$/Types: deb-src/; /^Types:\|^URIs:\|^Suites:\|^Components:\|^Signed-By:\|^$/p' \
            /etc/apt/sources.list.d/debian.sources | "${as_root[@]}" tee /etc/apt/sources.list.d/zentrel-deb-src.sources >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            "${as_root[@]}" tee /etc/apt/sources.list.d/zentrel-deb-src.list >/dev/null
    fi
    wait_for_apt_lock
    "${as_root[@]}" apt-get -o "DPkg::Lock::Timeout=$apt_lock_wait" update -qq >&2
fi
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qtbase-opensource-src-*')
if [ -z "$src" ] || [ ! -f "$work/.unpacked" ]; then
    rm -rf "$work"/qtbase-opensource-src*
    (cd "$work" && apt-get source -qq "qtbase-opensource-src=$version") >"$log" 2>&1
    src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qtbase-opensource-src-*')
    touch "$work/.unpacked"
fi

mkdir -p "$work/build"
cd "$work/build"
# configure builds qmake with make too.
export MAKEFLAGS=-j$(build_jobs)
nice -n 19 "$src/configure" -prefix "$final" "${options[@]}" >>"$log" 2>&1
nice -n 19 make >>"$log" 2>&1
# Installed into the work folder first, then moved where the prefix says.
stage=$work/stage
rm -rf "$stage"
nice -n 19 make install INSTALL_ROOT="$stage" >>"$log" 2>&1
# What the program and its tests cannot do without.
for plugin in platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll; do
    [ -f "$stage$final/plugins/$plugin" ] || { echo "Qt for Windows lacks plugins/$plugin" >&2; exit 1; }
done
# The compiler's runtime DLLs, which Qt's need, beside them: programs built
# against this Qt find all they need in its bin folder.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)" "$stage$final/bin/"
done
mkdir -p "$stage$final/translations"
for lang in "${translations[@]}"; do
    cp "/usr/share/qt5/translations/qtbase_$lang.qm" "$stage$final/translations/"
done
echo "$version ${options[*]}" >"$stage$final/.complete"
echo "took $(($(date +%s) - begun)) s" >>"$stage$final/.complete"
mv "$stage$final" "$final.tmp-$$"
mv -T "$final.tmp-$$" "$final"
rm -rf "$work"
echo "Qt for Windows built in $(($(date +%s) - begun)) s, $(du -sh "$final" | cut -f1) in $final" >&2
echo "$final"
