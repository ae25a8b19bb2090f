#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace vh::test {

// A page scenario that never ends must not hang the suite: after `limit` the test app prints
// "TIMEOUT" for its driver and ends with code 3.
inline void end_scenario_after(std::chrono::seconds limit) {
  std::thread([limit] {
    std::this_thread::sleep_for(limit);
    std::fputs("TIMEOUT\n", stdout);
    std::fflush(stdout);
    _exit(3);
  }).detach();
}

}  // namespace vh::test
