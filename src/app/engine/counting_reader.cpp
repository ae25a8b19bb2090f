/*
 * Reads from a file descriptor it owns and adds the byte count of each successful read to a shared
 * atomic counter. exchange_counter swaps in another counter between reads and hands back the
 * previous one.
 */
#include "app/engine/counting_reader.hpp"

#include <utility>

#include "platform/file_io.hpp"

namespace vh::engine {

CountingReader::CountingReader(platform::NativeFile fd, ByteCounter bytes_read)
    : fd_(fd), bytes_read_(std::move(bytes_read)) {}

Result<std::size_t> CountingReader::read(void* buffer, std::size_t size) {
  auto got = platform::read_some(fd_.get(), buffer, size);
  // A failed read adds nothing, and a read of zero bytes adds zero.
  if (got) bytes_read_->fetch_add(got.value());
  return got;
}

ByteCounter CountingReader::exchange_counter(ByteCounter counter) {
  return std::exchange(bytes_read_, std::move(counter));
}

}  // namespace vh::engine
