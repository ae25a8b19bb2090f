#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/result.hpp"
#include "platform/unique_fd.hpp"

namespace vh::engine {

using ByteCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// Reads an open file and counts every byte read in a counter that the extraction also reads.
class CountingReader {
 public:
  CountingReader(platform::NativeFile fd, ByteCounter bytes_read);
  CountingReader(const CountingReader&) = delete;
  CountingReader& operator=(const CountingReader&) = delete;

  Result<std::size_t> read(void* buffer, std::size_t size);

  // Counts the following reads in `counter` instead and hands back the counter used so far: a
  // reader running ahead of its consumer counts privately and publishes the count itself.
  ByteCounter exchange_counter(ByteCounter counter);

 private:
  platform::UniqueFd fd_;
  ByteCounter bytes_read_;
};

}  // namespace vh::engine
