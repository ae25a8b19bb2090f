// The decoder stream reads and decodes on a thread of its own; these cases hold it to the rules
// the extraction relies on while that thread is ahead of the reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/zstd_stream.hpp"
#include "platform/file_io.hpp"
#include "support.hpp"

namespace vh::test {
namespace {

using engine::ZstdStream;
constexpr std::uint64_t kBuffer = ZstdStream::kInputBufferSize;

// A stream over `archive` as the extraction opens it, with a second descriptor of the same open
// file: its offset shows how far the decoding thread has read.
struct OpenStream {
  std::unique_ptr<ZstdStream> stream;
  engine::ByteCounter counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  platform::UniqueFd probe;
  std::uint64_t size = 0;

  explicit OpenStream(const std::string& archive) : size(std::filesystem::file_size(archive)) {
    auto fd = platform::open_for_reading(archive);
    EXPECT_TRUE(fd.ok());
    if (!fd) return;
    probe = platform::UniqueFd(::dup(fd->get()));
    auto opened =
        ZstdStream::open(std::make_unique<engine::CountingReader>(fd->release(), counter));
    EXPECT_TRUE(opened.ok());
    if (opened) stream = std::move(opened.value());
  }

  std::uint64_t read_ahead() const {
    return static_cast<std::uint64_t>(::lseek(probe.get(), 0, SEEK_CUR));
  }

  // Waits until the decoding thread has read as far as it always can beyond the block holding
  // byte `from` of the archive: it is then as far ahead of the reader as it gets.
  bool decoded_ahead_of(std::uint64_t from) const {
    const std::uint64_t target = std::min(size, from + (ZstdStream::kBlocks - 1) * kBuffer);
    return eventually([&] { return read_ahead() >= target; });
  }
};

// Random bytes, stored by zstd as raw blocks: compressed offsets follow decompressed ones.
std::string random_archive(const TempDir& dir, std::size_t bytes) {
  const std::string archive = dir / "data.zst";
  shell("head -c " + std::to_string(bytes) + " /dev/urandom > '" + (dir / "data") +
        "' && zstd -q -f '" + (dir / "data") + "' -o '" + archive + "'");
  return archive;
}

struct Destroy {
  const char* name;
  int reads;  // before the stream is dropped
  std::size_t read_size;
};

void PrintTo(const Destroy& c, std::ostream* out) {
  *out << c.name;
}

class DestroyingTheStream : public testing::TestWithParam<Destroy> {};

// With every block decoded and waiting, dropping the stream stops the thread at once, and the
// thread never read much beyond the blocks it was allowed.
TEST_P(DestroyingTheStream, StopsTheDecodingThreadWithoutReadingTheRest) {
  TempDir dir;
  OpenStream open(random_archive(dir, 32u << 20));
  ASSERT_TRUE(open.stream);
  std::vector<unsigned char> buffer(GetParam().read_size);
  for (int i = 0; i < GetParam().reads; ++i) {
    auto got = open.stream->read(buffer.data(), buffer.size());
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_GT(got.value(), 0u);
  }
  const std::uint64_t published = open.counter->load();
  ASSERT_TRUE(open.decoded_ahead_of(published));

  const auto start = std::chrono::steady_clock::now();
  open.stream.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const std::uint64_t read_at_end = open.read_ahead();
  EXPECT_LE(read_at_end, published + (ZstdStream::kBlocks + 1) * kBuffer);
  EXPECT_LT(read_at_end, open.size);
}

INSTANTIATE_TEST_SUITE_P(Moments, DestroyingTheStream,
                         testing::Values(Destroy{"BeforeAnyRead", 0, 0},
                                         Destroy{"HoldingAPartlyReadBlock", 1, 1000},
                                         Destroy{"AfterWholeBlocks", 6, 1u << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Damage {
  const char* name;
  std::size_t data_size;
  const char* make;  // shell text turning the file `data` into the archive `out`
  const char* error;
  bool whole_data;  // every byte of `data` comes before the failure, not only a prefix
};

void PrintTo(const Damage& c, std::ostream* out) {
  *out << c.name;
}

class FailureAfterDecodedBytes : public testing::TestWithParam<std::tuple<Damage, std::size_t>> {};

// The decoding thread meets the failure long before the reader gets there; the reader still gets
// every byte decoded before it, in order, then the failure, and the failure again on every call.
TEST_P(FailureAfterDecodedBytes, ComesAfterTheBytesAndStays) {
  const auto& [damage, read_size] = GetParam();
  TempDir dir;
  shell("cd '" + dir.path().string() + "' && head -c " + std::to_string(damage.data_size) +
        " /dev/urandom > data && " + damage.make);
  const std::string data = read_file(dir / "data");
  OpenStream open(dir / "out");
  ASSERT_TRUE(open.stream);
  ASSERT_TRUE(open.decoded_ahead_of(0));

  std::string decoded;
  std::vector<unsigned char> buffer(read_size);
  Result<std::size_t> got = std::size_t{0};
  for (;;) {
    got = open.stream->read(buffer.data(), buffer.size());
    if (!got || got.value() == 0) break;
    decoded.append(reinterpret_cast<const char*>(buffer.data()), got.value());
  }
  ASSERT_FALSE(got.ok()) << "the stream ended without its failure";
  EXPECT_EQ(got.error(), damage.error);
  if (damage.whole_data) {
    EXPECT_EQ(decoded.size(), data.size());
    EXPECT_TRUE(decoded == data);
  } else {
    EXPECT_GT(decoded.size(), 0u);
    EXPECT_TRUE(data.compare(0, decoded.size(), decoded) == 0) << "not a prefix of the data";
  }
  for (int again = 0; again < 2; ++again) {
    auto later = open.stream->read(buffer.data(), buffer.size());
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), damage.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Damages, FailureAfterDecodedBytes,
    testing::Combine(
        testing::Values(
            // Small enough for the decoding thread to reach the failure before the first read.
            Damage{"JunkAfterASmallFrame", 200000, "zstd -q -c data > out && printf 'junk!' >> out",
                   "Unknown frame descriptor", true},
            Damage{"JunkAfterALargeFrame", 3000000,
                   "zstd -q -c data > out && printf 'junk!' >> out", "Unknown frame descriptor",
                   true},
            Damage{"CutInsideAFrame", 3000000, "zstd -q -c data | head -c 2000000 > out",
                   "incomplete frame", false},
            // The frame's last four bytes are the checksum of all its data; zstd drops the last
            // block's bytes with it.
            Damage{"WrongChecksum", 200000,
                   "zstd -q -c data > out && printf '\\377\\377\\377\\377' | dd of=out bs=1 "
                   "seek=$(($(stat -c %s out) - 4)) conv=notrunc status=none",
                   "Restored data doesn't match checksum", false}),
        testing::Values(std::size_t{4096}, std::size_t{3} << 20)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             std::to_string(std::get<1>(info.param));
    });

class CounterPace : public testing::TestWithParam<std::size_t> {};

// However far the decoding thread has got, the archive's counter covers every byte handed out
// and runs at most one input buffer ahead of them.
TEST_P(CounterPace, CoversWhatWasHandedOutAndAtMostOneBufferMore) {
  TempDir dir;
  OpenStream open(random_archive(dir, 6u << 20));
  ASSERT_TRUE(open.stream);
  std::vector<unsigned char> buffer(GetParam());
  std::uint64_t handed_out = 0;
  for (int step = 0;; ++step) {
    // Let the decoding thread get as far ahead as it may before each read.
    ASSERT_TRUE(open.decoded_ahead_of(handed_out)) << "step " << step;
    auto got = open.stream->read(buffer.data(), buffer.size());
    ASSERT_TRUE(got.ok()) << got.error();
    if (got.value() == 0) break;
    handed_out += got.value();
    const std::uint64_t counted = open.counter->load();
    // Compressed, the bytes handed out end after at most the frame header and a 3-byte header
    // per 128 KiB block.
    const std::uint64_t latest_end = handed_out + 18 + 3 * (handed_out / 131072 + 1);
    EXPECT_GE(counted, handed_out) << "step " << step;
    EXPECT_LE(counted, latest_end + kBuffer) << "step " << step;
  }
  EXPECT_EQ(handed_out, 6u << 20);
  EXPECT_EQ(open.counter->load(), open.size);
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, CounterPace,
                         testing::Values(std::size_t{1000}, std::size_t{64} << 10,
                                         std::size_t{1} << 20));

}  // namespace
}  // namespace vh::test
