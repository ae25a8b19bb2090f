find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)

pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)

# zstd built by scripts/setup.d/zstd.sh with legacy frames from 0.4 (Debian's library starts at 0.5).
set(VH_ZSTD_PREFIX "${PROJECT_SOURCE_DIR}/.deps/zstd")
if(NOT EXISTS "${VH_ZSTD_PREFIX}/lib/libzstd.a" OR NOT EXISTS "${VH_ZSTD_PREFIX}/include/zstd.h")
  message(FATAL_ERROR "zstd with legacy support is missing in ${VH_ZSTD_PREFIX}: run scripts/setup.sh")
endif()
add_library(vh::zstd STATIC IMPORTED GLOBAL)
set_target_properties(vh::zstd PROPERTIES IMPORTED_LOCATION "${VH_ZSTD_PREFIX}/lib/libzstd.a"
                                          INTERFACE_INCLUDE_DIRECTORIES "${VH_ZSTD_PREFIX}/include")
