#!/usr/bin/env bash
# Builds Zentrel's Windows download on Debian: a zip that runs from wherever it
# is unpacked, and an installer made with NSIS for one user, without
# administrator rights. Both land in build/windows-download; the last two
# lines printed are their full paths, the zip's first.
#   scripts/windows.sh
# ZENTREL_WINDOWS_BUILD names the build folder to use (default
# build/windows-release); Qt for Windows comes from scripts/windows-qt.sh,
# which builds it once per machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"

ensure_packages cmake make g++-mingw-w64-x86-64-posix qttools5-dev qttools5-dev-tools nsis zip dpkg-dev >&2
qt=$("$root/scripts/windows-qt.sh" | tail -n 1)
build=${ZENTREL_WINDOWS_BUILD:-$root/build/windows-release}
out=$root/build/windows-download
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -SVersion)
# Every file gets the time of the newest changelog entry, as the Debian
# package's do, so that two builds of one commit give the same bytes.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$root/debian/changelog" -STimestamp)}
export TZ=UTC

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >&2
cmake --build "$build" --target zentrel -j "$(build_jobs)" >&2

# Laid out as Qt's deployment tool lays it out: the DLLs beside the program,
# the plugins in folders of their kind, Qt's own translations in translations/,
# where the toolkit looks beside its DLLs when no qt.conf says otherwise.
name=zentrel-$version-windows-x86_64
stage=$out/$name
rm -rf "$out"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/imageformats" "$stage/translations"
cp "$build/zentrel.exe" "$stage/"
cp "$qt"/bin/{Qt5Core,Qt5Gui,Qt5Widgets,libgcc_s_seh-1,libstdc++-6,libwinpthread-1}.dll "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
cp "$qt"/plugins/imageformats/{qgif,qico}.dll "$stage/imageformats/"
cp "$qt"/translations/qtbase_*.qm "$stage/translations/"
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

zip=$out/$name.zip
(cd "$out" && find "$name" -type f | LC_ALL=C sort | zip -X -D -q -9 "$zip" -@)
installer=$out/zentrel-$version-windows-x86_64-setup.exe
makensis -V2 -DVERSION="$version" -DSOURCE="$stage" -DOUTFILE="$installer" "$root/data/windows/zentrel.nsi" >&2
echo "zip: $(stat -c %s "$zip") bytes; installer: $(stat -c %s "$installer") bytes" >&2
echo "$zip"
echo "$installer"
