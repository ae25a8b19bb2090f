#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "app/engine/counting_reader.hpp"
#include "base/result.hpp"

struct ZSTD_DCtx_s;

namespace vh::engine {

// Decompresses a zstd stream of one or more frames (legacy formats from 0.4 included) read
// through a 131,075-byte input buffer: one block of 128 KiB plus its 3-byte header. Works on the
// caller's thread.
class ZstdDecoder {
 public:
  static constexpr std::size_t kInputBufferSize = 131075;

  static Result<ZstdDecoder> open(std::unique_ptr<CountingReader> source);

  // Fills `buffer` with decompressed bytes, as many as fit without reading a second input buffer;
  // 0 at the end of the stream. The end of the input inside a frame (an empty input too) is
  // "incomplete frame"; zstd's errors carry the library's error name. A failure met after some
  // bytes were decoded is answered by the next call, so that those bytes are not lost. Once
  // `stop` is raised no further input is read and the call fails.
  Result<std::size_t> read(void* buffer, std::size_t size, const std::atomic<bool>& stop);

  CountingReader& source() { return *source_; }

 private:
  struct ContextDeleter {
    void operator()(ZSTD_DCtx_s* context) const;
  };

  ZstdDecoder(std::unique_ptr<CountingReader> source, ZSTD_DCtx_s* context);

  std::unique_ptr<CountingReader> source_;
  std::unique_ptr<ZSTD_DCtx_s, ContextDeleter> context_;
  std::vector<unsigned char> input_;
  std::size_t input_pos_ = 0;
  std::size_t input_size_ = 0;
  bool inside_frame_ = true;  // no frame completed yet: an empty input is incomplete
  bool input_ended_ = false;
  bool output_pending_ = false;  // the decoder may hold decoded bytes that did not fit
  std::optional<Failure> deferred_failure_;
};

}  // namespace vh::engine
