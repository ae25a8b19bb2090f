#include "lib/engine/zstd_stream.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include "platform/file_io.hpp"

namespace vh::engine {

CountingReader::CountingReader(int fd, std::shared_ptr<std::atomic<std::uint64_t>> bytes_read)
    : fd_(fd), bytes_read_(std::move(bytes_read)) {}

Result<std::size_t> CountingReader::read(void* buffer, std::size_t size) {
  auto got = platform::read_some(fd_.get(), buffer, size);
  if (got) bytes_read_->fetch_add(got.value());
  return got;
}

Result<std::unique_ptr<ZstdStream>> ZstdStream::open(std::unique_ptr<CountingReader> source) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (context == nullptr) return fail(ZSTD_getErrorString(ZSTD_error_memory_allocation));
  // Streaming with no dictionary; the library's default window limit stays in force.
  const size_t init = ZSTD_initDStream(context);
  if (ZSTD_isError(init)) {
    ZSTD_freeDCtx(context);
    return fail(ZSTD_getErrorName(init));
  }
  return std::unique_ptr<ZstdStream>(new ZstdStream(std::move(source), context));
}

ZstdStream::ZstdStream(std::unique_ptr<CountingReader> source, ZSTD_DCtx_s* context)
    : source_(std::move(source)), context_(context), input_(kInputBufferSize) {}

ZstdStream::~ZstdStream() {
  ZSTD_freeDCtx(context_);
}

Result<std::size_t> ZstdStream::read(void* buffer, std::size_t size) {
  if (deferred_failure_) return *deferred_failure_;
  ZSTD_outBuffer output{buffer, size, 0};
  while (output.pos < size) {
    if (input_pos_ == input_size_ && !input_ended_ && !output_pending_) {
      // What the input at hand gave is handed out before the next buffer is read: the count of
      // bytes read then runs at most one buffer ahead of what the reader has been given.
      if (output.pos > 0) break;
      auto got = source_->read(input_.data(), input_.size());
      if (!got) return got.failure();
      input_pos_ = 0;
      input_size_ = got.value();
      input_ended_ = input_size_ == 0;
    }
    if (input_ended_ && !inside_frame_) break;  // the end of the input after a whole frame
    if (!inside_frame_) {
      // A new frame starts: begin it from a clean per-frame state.
      ZSTD_DCtx_reset(context_, ZSTD_reset_session_only);
      inside_frame_ = true;
    }
    const std::size_t produced_before = output.pos;
    ZSTD_inBuffer input{input_.data(), input_size_, input_pos_};
    const size_t hint = ZSTD_decompressStream(context_, &output, &input);
    input_pos_ = input.pos;
    // The decoder stops early only when the output is full; then it may still hold bytes.
    output_pending_ = output.pos == size;
    if (ZSTD_isError(hint)) {
      // Bytes decoded before the damage are handed out first: the tar reader may have all it
      // needs (what follows the archive's end is never asked for).
      Failure failure = fail(ZSTD_getErrorName(hint));
      if (output.pos == 0) return failure;
      deferred_failure_ = std::move(failure);
      break;
    }
    if (hint == 0) {
      inside_frame_ = false;
    } else if (input_ended_ && output.pos == produced_before) {
      // The input ended inside a frame: hand out what was decoded, then fail.
      if (output.pos > 0) break;
      return fail("incomplete frame");
    }
  }
  return output.pos;
}

}  // namespace vh::engine
