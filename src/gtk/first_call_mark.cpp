/*
 * In test builds, writes the monotonic clock as one nanosecond count to the file named by an
 * environment variable, at most once per process.
 */
#include "gtk/first_call_mark.hpp"

#ifdef VH_TEST_BUILD
#include <time.h>

#include <cstdio>
#include <cstdlib>
#endif

namespace vh::host::gtk {

#ifdef VH_TEST_BUILD

void mark_page_call() {
  // Set before the variable is read, so an unset or empty path also ends every later call.
  static bool marked = false;
  if (marked) return;
  marked = true;
  const char* path = std::getenv("VH_FIRST_CALL_FILE");
  if (path == nullptr || *path == '\0') return;
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (std::FILE* out = std::fopen(path, "w")) {
    std::fprintf(out, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fclose(out);
  }
}

#else

void mark_page_call() {}

#endif

}  // namespace vh::host::gtk
