#pragma once

#include <string>

namespace vh::test {

// `depth` arrays, one inside the other, around `inner`.
inline std::string nested(int depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace vh::test
