#include "app/engine/zstd_decoder.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <utility>

namespace vh::engine {

void ZstdDecoder::ContextDeleter::operator()(ZSTD_DCtx_s* context) const {
  ZSTD_freeDCtx(context);
}

Result<ZstdDecoder> ZstdDecoder::open(std::unique_ptr<CountingReader> source) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (context == nullptr) return fail(ZSTD_getErrorString(ZSTD_error_memory_allocation));
  ZstdDecoder decoder(std::move(source), context);
  // Streaming with no dictionary; the library's default window limit stays in force.
  const size_t init = ZSTD_initDStream(context);
  if (ZSTD_isError(init)) return fail(ZSTD_getErrorName(init));
  return decoder;
}

ZstdDecoder::ZstdDecoder(std::unique_ptr<CountingReader> source, ZSTD_DCtx_s* context)
    : source_(std::move(source)), context_(context), input_(kInputBufferSize) {}

Result<std::size_t> ZstdDecoder::read(void* buffer, std::size_t size,
                                      const std::atomic<bool>& stop) {
  if (deferred_failure_) return *deferred_failure_;
  ZSTD_outBuffer output{buffer, size, 0};
  while (output.pos < size) {
    if (input_pos_ == input_size_ && !input_ended_ && !output_pending_) {
      // What the input at hand gave is handed out before the next buffer is read: the count of
      // bytes read then runs at most one buffer ahead of what the reader has been given.
      if (output.pos > 0) break;
      // Frames that yield nothing could otherwise keep a reader nobody waits for going to the
      // archive's end.
      if (stop.load(std::memory_order_relaxed)) return fail("decoding stopped");
      auto got = source_->read(input_.data(), input_.size());
      if (!got) return got.failure();
      input_pos_ = 0;
      input_size_ = got.value();
      input_ended_ = input_size_ == 0;
    }
    if (input_ended_ && !inside_frame_) break;  // the end of the input after a whole frame
    if (!inside_frame_) {
      // A new frame starts: begin it from a clean per-frame state.
      ZSTD_DCtx_reset(context_.get(), ZSTD_reset_session_only);
      inside_frame_ = true;
    }
    const std::size_t produced_before = output.pos;
    ZSTD_inBuffer input{input_.data(), input_size_, input_pos_};
    const size_t hint = ZSTD_decompressStream(context_.get(), &output, &input);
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
