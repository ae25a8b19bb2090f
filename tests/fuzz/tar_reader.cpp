// The tar reader and the unpacker, as extract_file drives them, on the decoded bytes of an archive:
// every entry is unpacked into a fresh folder, and nothing outside it may change.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/engine/extract.hpp"
#include "app/engine/tar_reader.hpp"
#include "app/engine/unpacker.hpp"
#include "base/lossy_utf8.hpp"
#include "support/unpack_sandbox.hpp"

namespace {

using vh::engine::TarReader;

// Hands the input out in uneven pieces, as a decoder does, so that headers and data straddle the
// reader's refills.
class PieceSource : public vh::engine::TarSource {
 public:
  PieceSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  vh::Result<std::size_t> read(void* buffer, std::size_t size) override {
    const std::size_t count = std::min({size, size_ - at_, kPiece});
    if (count > 0) std::memcpy(buffer, data_ + at_, count);
    at_ += count;
    return count;
  }

 private:
  static constexpr std::size_t kPiece = 1531;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Small enough that long names, pax headers and sparse maps outgrow it.
constexpr std::size_t kReaderBuffer = 4096;
// Permission bits as a common user's creation mask leaves them.
constexpr unsigned kCreationMask = 022;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vh::fuzz::UnpackSandbox sandbox("tar");
  const std::string destination = sandbox.fresh_destination().string();
  {
    PieceSource source(data, size);
    TarReader reader(source, kReaderBuffer);
    auto unpacker = vh::engine::Unpacker::open(destination, kCreationMask);
    if (!unpacker) __builtin_trap();
    std::string shown;
    for (;;) {
      const auto item = reader.next();
      if (!item || !item.value()) break;
      vh::lossy_utf8_into(reader.entry().path, shown);
      if (!unpacker->unpack(reader)) break;
    }
  }
  sandbox.check_and_clear();
  return 0;
}
