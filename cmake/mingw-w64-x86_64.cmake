# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, as
# the Qt that scripts/windows-qt.sh builds); tests run under wine. Give the
# Qt for Windows with -DCMAKE_PREFIX_PATH=<its folder>.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
# lrelease and lupdate run on the build machine: the host's own.
set(Qt5LinguistTools_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools CACHE PATH
    "The build machine's Qt 5 translation tools")
