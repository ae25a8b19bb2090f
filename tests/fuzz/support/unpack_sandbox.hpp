#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vh::fuzz {

// A folder of this process's own for the targets that unpack an archive. Each input is unpacked
// into a fresh folder `dest` inside it, beside a sentinel folder and file that an archive escaping
// its destination by a relative path ("../sentinel/file", a link to "..") would reach. After each
// input everything in the sandbox but `dest` (the sandbox's own permissions included) must be as it
// was; otherwise the process aborts, which the fuzzer reports as a crash.
class UnpackSandbox {
 public:
  explicit UnpackSandbox(const std::string& name);
  ~UnpackSandbox();
  UnpackSandbox(const UnpackSandbox&) = delete;
  UnpackSandbox& operator=(const UnpackSandbox&) = delete;

  // A new, empty destination folder.
  const std::filesystem::path& fresh_destination();
  // Aborts if anything outside the destination changed, then removes the destination.
  void check_and_clear();

 private:
  std::vector<std::string> snapshot() const;

  std::filesystem::path root_;
  std::filesystem::path destination_;
  std::vector<std::string> expected_;
};

}  // namespace vh::fuzz
