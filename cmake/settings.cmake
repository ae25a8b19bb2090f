# Build settings: the hosts and key the program is built against. A test build points them at
# the local fixture services; the release build keeps the maker's values.
set(VH_SANITIZE "" CACHE STRING "Sanitizers to build with (address;undefined or thread)")
option(VH_FUZZ "Build the fuzz targets (clang, libFuzzer) and only the libraries they need" OFF)
option(VH_TEST_BUILD "Compile in automation and test-only settings" OFF)
option(VH_BUILD_BENCH "Build the benchmarks" ON)
option(VH_BUILD_UI "Build the web page with Vite as part of the build" ON)

set(VH_SERVICE_HOST "varnholt.kestrune.com" CACHE STRING "Host of the maker's catalogue and update service")
set(VH_LOOPBACK_HOST "localhost" CACHE STRING "Loopback host name the page may fetch over http")
set(VH_PCLOUD_DOMAIN "pcloud.com" CACHE STRING "Domain whose sub-domains resolve public links")
set(VH_PCLOUD_API_HOST "eapi.pcloud.com" CACHE STRING "Host of the public-link API")
set(VH_CATALOGUE_BASE_URL "https://${VH_SERVICE_HOST}" CACHE STRING "Base address of the catalogue service")
set(VH_UPDATER_ENDPOINT "https://${VH_SERVICE_HOST}/api/?action=getUpdate" CACHE STRING "Update service endpoint")
set(VH_UPDATER_PUBKEY_FILE "${PROJECT_SOURCE_DIR}/config/updater.pub" CACHE FILEPATH
    "minisign public key file that verifies updates")
