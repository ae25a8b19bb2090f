#pragma once

#include <cstdint>
#include <utility>

namespace vh::platform {

// The system's name for an open file or folder: a descriptor here, a HANDLE on Windows. Only the
// platform layer looks inside; everything else passes it on.
#ifdef _WIN32
using NativeFile = void*;
inline NativeFile no_file() {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));  // INVALID_HANDLE_VALUE
}
#else
using NativeFile = int;
constexpr NativeFile no_file() {
  return -1;
}
#endif

// Closes `file`: 0, or -1 with the error left as the last system error.
int close_descriptor(NativeFile file);

// An open file or folder, closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(NativeFile fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  NativeFile get() const { return fd_; }
  explicit operator bool() const { return fd_ != no_file(); }
  // Hands the file over to the caller, who closes it.
  NativeFile release() { return std::exchange(fd_, no_file()); }
  void reset(NativeFile fd = no_file()) {
    if (fd_ != no_file()) close_descriptor(fd_);
    fd_ = fd;
  }
  // Closes now and reports the error (0 or -1), which for a written file can be the write's own.
  int close() { return close_descriptor(std::exchange(fd_, no_file())); }

 private:
  NativeFile fd_ = no_file();
};

}  // namespace vh::platform
