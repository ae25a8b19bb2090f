#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/engine/counting_reader.hpp"
#include "app/engine/zstd_decoder.hpp"
#include "base/result.hpp"

namespace vh::engine {

// Decompresses a zstd stream (see ZstdDecoder) on a thread of its own, a few blocks ahead of the
// reader, so that decoding overlaps the work done with the bytes. Destroying the stream at any
// moment stops and joins that thread without reading the rest of the archive.
class ZstdStream {
 public:
  static constexpr std::size_t kInputBufferSize = ZstdDecoder::kInputBufferSize;
  // Room of one decoded block; the decoder fills at most what one input buffer yields into it.
  static constexpr std::size_t kBlockSize = 1024 * 1024;
  // Blocks decoded ahead, the one being read included: enough to ride out uneven steps on either
  // side, few enough to keep memory flat.
  static constexpr std::size_t kBlocks = 3;

  static Result<std::unique_ptr<ZstdStream>> open(std::unique_ptr<CountingReader> source);
  ZstdStream(const ZstdStream&) = delete;
  ZstdStream& operator=(const ZstdStream&) = delete;
  ~ZstdStream();

  // Fills `buffer` with decompressed bytes, in order, from one decoded block at most; 0 at the
  // end of the stream. Failures are ZstdDecoder's, each answered after the bytes decoded before
  // it, and then again by every later call. The archive's counter is advanced here, as the bytes
  // are handed out, to the count the block was decoded at: it runs at most one input buffer ahead
  // of what the caller has been given, however far the decoding thread has got.
  Result<std::size_t> read(void* buffer, std::size_t size);

 private:
  struct Block {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kBlockSize);
    std::size_t size = 0;
    std::uint64_t counted = 0;       // bytes read from the archive when the block was decoded
    std::optional<Failure> failure;  // the last block of a failed stream: no bytes, this text
    bool last = false;               // the end of the stream or a failure: nothing follows
  };

  ZstdStream(ZstdDecoder decoder, ByteCounter published, ByteCounter decoded_count);
  void decode_ahead() noexcept;
  void fill(Block& block) noexcept;
  void publish(std::uint64_t counted);

  ZstdDecoder decoder_;        // the decoding thread's alone once it runs
  ByteCounter decoded_count_;  // counted by the decoding thread as it reads
  ByteCounter published_;      // the counter the extraction reads
  std::array<Block, kBlocks> blocks_;

  std::mutex mutex_;
  std::condition_variable block_ready_;
  std::condition_variable block_free_;
  std::size_t ready_ = 0;  // blocks decoded and not yet given back by the reader
  bool stopping_ = false;
  std::atomic<bool> stop_{false};  // the same, seen by the decoder between input buffers

  // The reader's side, its thread only.
  std::size_t reading_ = 0;  // the block read from, or to be read from next
  std::size_t offset_ = 0;   // bytes of that block handed out
  bool holding_ = false;
  std::uint64_t published_count_ = 0;

  std::thread thread_;  // last: started once everything above exists
};

}  // namespace vh::engine
