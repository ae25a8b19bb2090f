#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "platform/unique_fd.hpp"

struct ZSTD_DCtx_s;

namespace vh::engine {

// Reads an open file and counts every byte read in a counter that the extraction also reads.
class CountingReader {
 public:
  CountingReader(int fd, std::shared_ptr<std::atomic<std::uint64_t>> bytes_read);
  CountingReader(const CountingReader&) = delete;
  CountingReader& operator=(const CountingReader&) = delete;

  Result<std::size_t> read(void* buffer, std::size_t size);

 private:
  platform::UniqueFd fd_;
  std::shared_ptr<std::atomic<std::uint64_t>> bytes_read_;
};

// Decompresses a zstd stream of one or more frames (legacy formats from 0.4 included) read
// through a 131,075-byte input buffer: one block of 128 KiB plus its 3-byte header.
class ZstdStream {
 public:
  static constexpr std::size_t kInputBufferSize = 131075;

  static Result<std::unique_ptr<ZstdStream>> open(std::unique_ptr<CountingReader> source);
  ZstdStream(const ZstdStream&) = delete;
  ZstdStream& operator=(const ZstdStream&) = delete;
  ~ZstdStream();

  // Fills `buffer` with decompressed bytes, as many as fit without reading a second input buffer;
  // 0 at the end of the stream. The end of the input inside a frame (an empty input too) is
  // "incomplete frame"; zstd's errors carry the library's error name. A failure met after some
  // bytes were decoded is answered by the next call, so that those bytes are not lost.
  Result<std::size_t> read(void* buffer, std::size_t size);

 private:
  explicit ZstdStream(std::unique_ptr<CountingReader> source, ZSTD_DCtx_s* context);

  std::unique_ptr<CountingReader> source_;
  ZSTD_DCtx_s* context_;
  std::vector<unsigned char> input_;
  std::size_t input_pos_ = 0;
  std::size_t input_size_ = 0;
  bool inside_frame_ = true;  // no frame completed yet: an empty input is incomplete
  bool input_ended_ = false;
  bool output_pending_ = false;  // the decoder may hold decoded bytes that did not fit
  std::optional<Failure> deferred_failure_;
};

}  // namespace vh::engine
