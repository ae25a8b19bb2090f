#include "platform/windows/random_name.hpp"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <vector>

namespace vh::platform::windows {

std::string random_name(std::size_t length) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<unsigned char> bytes(length);
  // The system-preferred generator needs no algorithm handle and does not fail on a working system.
  ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  std::string name;
  for (const unsigned char byte : bytes) name.push_back(kAlphabet[byte % 36]);
  return name;
}

}  // namespace vh::platform::windows
