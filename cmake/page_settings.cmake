# The build settings the page is built with, as the NAME=value items of the environment Vite reads
# (ui/CMakeLists.txt hands them to the page's build). Run as a script (cmake -P), it prints
# settings.cmake's defaults one a line, for the page's builds and test runs that CMake does not
# start (ui/vite.config.ts): the addresses have this one home.
if(CMAKE_SCRIPT_MODE_FILE)
  include(${CMAKE_CURRENT_LIST_DIR}/settings.cmake)
endif()

set(VH_PAGE_SETTINGS "VITE_CATALOGUE_BASE_URL=${VH_CATALOGUE_BASE_URL}"
                     "VITE_PCLOUD_API_HOST=${VH_PCLOUD_API_HOST}")

if(CMAKE_SCRIPT_MODE_FILE)
  list(JOIN VH_PAGE_SETTINGS "\n" lines)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${lines}")
endif()
