if(WIN32)
  # CMake's Windows platform files set the suffixes again after the toolchain file: import
  # libraries (.dll.a) would be found before the static archives.
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

# The window is GTK and WebKitGTK, on Linux only: the Windows build is the core without it.
if(NOT WIN32)
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
endif()
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
if(WIN32)
  # Every source naming these libraries' functions (tests too, through a private link) declares
  # them as linked statically.
  add_compile_definitions(CURL_STATICLIB LIBARCHIVE_STATIC)
  # Linked statically, each library brings the system libraries it uses (its private ones).
  foreach(_vh_module CURL ARCHIVE SODIUM BROTLI)
    set_property(TARGET PkgConfig::${_vh_module} PROPERTY INTERFACE_LINK_LIBRARIES
                                                          ${${_vh_module}_STATIC_LDFLAGS})
    set_property(TARGET PkgConfig::${_vh_module} PROPERTY INTERFACE_COMPILE_OPTIONS
                                                          ${${_vh_module}_STATIC_CFLAGS_OTHER})
  endforeach()
endif()

# zstd built by scripts/setup.d/zstd.sh with legacy frames from 0.4 (Debian's library starts at 0.5);
# the Windows build's comes from scripts/windows/setup.sh.
set(VH_ZSTD_PREFIX "${PROJECT_SOURCE_DIR}/.deps/zstd" CACHE PATH "Prefix of the static zstd with legacy frames")
if(NOT EXISTS "${VH_ZSTD_PREFIX}/lib/libzstd.a" OR NOT EXISTS "${VH_ZSTD_PREFIX}/include/zstd.h")
  message(FATAL_ERROR "zstd with legacy support is missing in ${VH_ZSTD_PREFIX}: run scripts/setup.sh")
endif()
add_library(vh::zstd STATIC IMPORTED GLOBAL)
set_target_properties(vh::zstd PROPERTIES IMPORTED_LOCATION "${VH_ZSTD_PREFIX}/lib/libzstd.a"
                                          INTERFACE_INCLUDE_DIRECTORIES "${VH_ZSTD_PREFIX}/include")
