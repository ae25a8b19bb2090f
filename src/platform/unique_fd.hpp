#pragma once

#include <utility>

namespace vh::platform {

// Closes `fd`: 0, or -1 with the error left as the last system error.
int close_descriptor(int fd);

// An open file descriptor, closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor over to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close_descriptor(fd_);
    fd_ = fd;
  }
  // Closes now and reports the error (0 or -1), which for a written file can be the write's own.
  int close() { return close_descriptor(std::exchange(fd_, -1)); }

 private:
  int fd_ = -1;
};

}  // namespace vh::platform
