#include "host/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vh::host {

void fatal_stop(std::string_view message, std::string_view error) {
  std::string line(message);
  line += ": ";
  line += error;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // Other threads may be running: leave without running static destructors under them.
  std::_Exit(101);
}

}  // namespace vh::host
