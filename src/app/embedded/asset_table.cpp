/*
 * Looks up page files in the compiled perfect-hash table and decompresses them on demand. get
 * hashes the key, masks the hash down to a slot and follows it to at most one entry. It then
 * checks that the entry's stored path equals the key and hands the entry's bytes to
 * brotli_decompress. That function drives the streaming decoder in 4 KiB steps, and nothing is
 * cached between calls.
 */
#include "app/embedded/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "app/embedded/asset_hash.hpp"

namespace vh {
namespace {

constexpr std::size_t kBufferSize = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::optional<std::string> brotli_decompress(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  // If the decoder cannot be created, the answer is nothing, the same as for a corrupt stream.
  if (!decoder) return std::nullopt;
  std::string out;
  out.reserve(stream.size());
  std::uint8_t output[kBufferSize];
  std::size_t consumed = 0;
  // The input goes in slices of at most one buffer; the output comes out one buffer at a time.
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = nullptr;
  while (true) {
    // The next slice is fed only when the decoder has used up the previous one; a slice is at most
    // 4096 bytes.
    if (avail_in == 0 && consumed < stream.size()) {
      const std::size_t n = std::min(kBufferSize, stream.size() - consumed);
      next_in = reinterpret_cast<const std::uint8_t*>(stream.data()) + consumed;
      avail_in = n;
      consumed += n;
    }
    std::size_t avail_out = kBufferSize;
    std::uint8_t* next_out = output;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in,
                                                                &avail_out, &next_out, nullptr);
    // Whatever this step produced is appended before the result is examined, even when the step
    // ends in an error.
    out.append(reinterpret_cast<const char*>(output), kBufferSize - avail_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Success while input is still left over means bytes follow the stream, and the answer is
        // nothing.
        if (avail_in != 0 || consumed != stream.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stream.size() && avail_in == 0) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

AssetTable::StoredEntry AssetTable::entry(std::size_t index) const {
  const AssetRecord& r = data_.entries[index];
  return {data_.blob.substr(r.path_offset, r.path_length),
          data_.blob.substr(r.data_offset, r.data_length)};
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  if (data_.slots.empty()) return std::nullopt;
  // The mask works because the slot count is a power of two: with 8 slots, a hash ending in 0x2D
  // gives 0x2D & 7 = 5.
  const std::size_t slot = asset_path_hash(data_.seed, key) & (data_.slots.size() - 1);
  const std::uint16_t index = data_.slots[slot];
  if (index == kNoAsset || index >= data_.entries.size()) return std::nullopt;
  const StoredEntry found = entry(index);
  // Any key hashes to some slot, so an unknown path lands on another file's slot; comparing the
  // paths turns that case into nothing.
  if (found.path != key) return std::nullopt;
  return brotli_decompress(found.data);
}

}  // namespace vh
