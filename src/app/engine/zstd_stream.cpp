#include "app/engine/zstd_stream.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace vh::engine {

Result<std::unique_ptr<ZstdStream>> ZstdStream::open(std::unique_ptr<CountingReader> source) {
  // The decoding thread reads ahead of the caller, so it counts on a counter of its own; read()
  // carries the count over to the archive's counter as the bytes are handed out.
  auto decoded_count = std::make_shared<std::atomic<std::uint64_t>>(0);
  ByteCounter published = source->exchange_counter(decoded_count);
  auto decoder = ZstdDecoder::open(std::move(source));
  if (!decoder) return decoder.failure();
  std::unique_ptr<ZstdStream> stream(
      new ZstdStream(std::move(decoder.value()), std::move(published), std::move(decoded_count)));
  try {
    stream->thread_ = std::thread([raw = stream.get()] { raw->decode_ahead(); });
  } catch (const std::system_error& error) {
    return fail(error.what());
  }
  return stream;
}

ZstdStream::ZstdStream(ZstdDecoder decoder, ByteCounter published, ByteCounter decoded_count)
    : decoder_(std::move(decoder)),
      decoded_count_(std::move(decoded_count)),
      published_(std::move(published)) {}

ZstdStream::~ZstdStream() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.store(true);
  block_free_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void ZstdStream::decode_ahead() noexcept {
  for (std::size_t next = 0;; next = (next + 1) % kBlocks) {
    {
      std::unique_lock lock(mutex_);
      block_free_.wait(lock, [this] { return stopping_ || ready_ < kBlocks; });
      if (stopping_) return;
    }
    Block& block = blocks_[next];
    fill(block);
    const bool last = block.last;  // the block is the reader's from here on
    {
      std::lock_guard lock(mutex_);
      ++ready_;
    }
    block_ready_.notify_one();
    if (last) return;
  }
}

void ZstdStream::fill(Block& block) noexcept {
  try {
    auto got = decoder_.read(block.bytes.data(), block.bytes.size(), stop_);
    block.counted = decoded_count_->load();
    block.size = got ? got.value() : 0;
    if (!got) block.failure = got.failure();
    block.last = block.size == 0;
  } catch (...) {
    // Only memory can run short here; the reader gets a failure instead of a thread that died.
    block.size = 0;
    block.failure = Failure{"out of memory"};
    block.last = true;
  }
}

void ZstdStream::publish(std::uint64_t counted) {
  if (counted <= published_count_) return;
  published_->fetch_add(counted - published_count_);
  published_count_ = counted;
}

Result<std::size_t> ZstdStream::read(void* buffer, std::size_t size) {
  if (size == 0) return std::size_t{0};
  if (!holding_) {
    std::unique_lock lock(mutex_);
    block_ready_.wait(lock, [this] { return ready_ > 0; });
    holding_ = true;
    offset_ = 0;
  }
  const Block& block = blocks_[reading_];
  publish(block.counted);
  // The last block stays held: every later call gets the same end or failure.
  if (block.last) {
    if (block.failure) return *block.failure;
    return std::size_t{0};
  }
  const std::size_t count = std::min(size, block.size - offset_);
  std::memcpy(buffer, block.bytes.data() + offset_, count);
  offset_ += count;
  if (offset_ == block.size) {
    holding_ = false;
    reading_ = (reading_ + 1) % kBlocks;
    {
      std::lock_guard lock(mutex_);
      --ready_;
    }
    block_free_.notify_one();
  }
  return count;
}

}  // namespace vh::engine
