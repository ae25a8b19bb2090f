// The update package's zip reader: the input is unpacked into a fresh folder, nothing outside it
// may change, and every top-level file it names must be there.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "support/unpack_sandbox.hpp"
#include "update/zip_unpack.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vh::fuzz::UnpackSandbox sandbox("zip");
  const std::filesystem::path& destination = sandbox.fresh_destination();
  const auto names = vh::update::unpack_zip(std::span(data, size), destination);
  if (names) {
    for (const std::filesystem::path& name : names.value()) {
      if (name.has_parent_path() || !std::filesystem::is_regular_file(destination / name)) {
        __builtin_trap();
      }
    }
  }
  sandbox.check_and_clear();
  return 0;
}
