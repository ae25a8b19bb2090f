# Cross-compiles the Windows core with Debian's mingw-w64 (posix threads) against the libraries
# scripts/windows/setup.sh builds into .deps/windows. Everything is linked statically, so the
# program and its tests need no DLL beside them; wine runs what the build must run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VH_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VH_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VH_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VH_MINGW_HOST}-windres)

get_filename_component(VH_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../.deps/windows" REALPATH)
set(CMAKE_FIND_ROOT_PATH "${VH_WINDOWS_DEPS}" /usr/${VH_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Import libraries (.dll.a) would otherwise be found before the static archives.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config reads the Windows prefix only, never the machine's own .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${VH_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Build-time tools, test discovery and the tests run the Windows programs under wine, through a
# script that keeps its prefix in the build folder and starts the wineserver safely.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine.sh")
