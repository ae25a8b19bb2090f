#include "gtk/main_thread.hpp"

#include <thread>

#ifdef VH_TEST_BUILD
#include <cstdio>
#include <cstdlib>
#endif

namespace vh::host::gtk {
namespace {

// Set before main() runs, so on the thread that starts the program.
const std::thread::id kMainThread = std::this_thread::get_id();

}  // namespace

bool on_program_main_thread() {
  return std::this_thread::get_id() == kMainThread;
}

void require_main_thread([[maybe_unused]] const char* kind, [[maybe_unused]] const char* what) {
#ifdef VH_TEST_BUILD
  if (on_program_main_thread()) return;
  std::fprintf(stderr, "%s %s off the main thread\n", kind, what);
  std::fflush(stderr);
  std::abort();
#endif
}

}  // namespace vh::host::gtk
