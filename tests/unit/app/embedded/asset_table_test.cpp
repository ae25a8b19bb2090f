/*
 * Checks the embedded asset table against the page folder it was built from, and the Brotli
 * decoding beneath it. AssetTable wraps embedded_asset_table(): entries sorted by path, each
 * holding a compressed stream that get() decompresses when the key matches exactly. HandTable
 * builds a two-entry table by hand so a damaged stream can sit beside a good one. Other tests
 * check the script hashes reported for index.html and brotli_decompress on inputs larger than its
 * buffers.
 */
#include "app/embedded/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "app/embedded/asset_hash.hpp"
#include "asset_pack_info.hpp"

namespace vh {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool excluded(const std::string& rel) {
  // kExcluded ends with a null pointer, which stops the loop.
  for (const char* const* e = asset_pack_info::kExcluded; *e; ++e) {
    if (rel == *e) return true;
  }
  return false;
}

// Every file of the page folder the build packed is in the table under "/<relative path>" and
// decompresses to exactly the file's bytes; the table holds nothing else.
TEST(AssetTable, EveryPageFileIsFoundAndDecompressesToItsBytes) {
  const AssetTable table(embedded_asset_table());
  const fs::path root = asset_pack_info::kSourceRoot;
  ASSERT_TRUE(fs::is_directory(root)) << root;
  std::set<std::string> expected;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    // generic_string uses forward slashes on every platform, matching the table's keys.
    const std::string rel = fs::relative(item.path(), root).generic_string();
    if (excluded(rel)) continue;
    const std::string key = "/" + rel;
    expected.insert(key);
    auto bytes = table.get(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(*bytes, read_file(item.path())) << key;
  }
  EXPECT_TRUE(expected.count("/index.html"));
  std::set<std::string> carried;
  std::string previous;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto entry = table.entry(i);
    carried.insert(std::string(entry.path));
    // previous starts empty, so entries must rise strictly by path, and a duplicate path fails.
    EXPECT_LT(previous, entry.path) << "table order";
    previous = entry.path;
    // Compressed data never starts with "<" here, so a leading "<" means a page was stored
    // uncompressed.
    EXPECT_NE(entry.data.substr(0, 1), "<") << entry.path << " is stored raw";
  }
  EXPECT_EQ(carried, expected);
}

TEST(AssetTable, UnknownKeysAreNotFound) {
  const AssetTable table(embedded_asset_table());
  // Lookup is exact: no dropping or adding of the leading slash, no case folding, no trailing
  // slash, no path clean-up.
  for (const char* key : {"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML",
                          "/settings", "/../index.html", "//index.html"}) {
    EXPECT_FALSE(table.get(key).has_value()) << key;
  }
  // The explicit length 12 keeps the trailing NUL in the key, so lookup must compare the full
  // length rather than stop at the NUL.
  EXPECT_FALSE(table.get(std::string_view("/index.html\0", 12)).has_value());
}

// A small table of our own: one slot per entry, found by the same hash as the generated one.
struct HandTable {
  // Holds path_a, data_a, path_b and data_b back to back; records point into it.
  std::string blob;
  AssetRecord records[2];
  // Four hash slots; unused ones hold kNoAsset.
  std::uint16_t slots[4];

  HandTable(const std::string& path_a, const std::string& data_a, const std::string& path_b,
            const std::string& data_b) {
    blob = path_a + data_a + path_b + data_b;
    // Fields: path offset, path length, data offset, data length. Entry a's path starts at 0 and
    // its data right after the path.
    records[0] = {0, std::uint32_t(path_a.size()), std::uint32_t(path_a.size()),
                  std::uint32_t(data_a.size())};
    // b is where path_b begins, just past entry a's data.
    const auto b = std::uint32_t(path_a.size() + data_a.size());
    records[1] = {b, std::uint32_t(path_b.size()), b + std::uint32_t(path_b.size()),
                  std::uint32_t(data_b.size())};
    // Tries seeds from 0 until the low two bits of the two path hashes differ. Each path then owns
    // one of the four slots, which holds its record index.
    for (std::uint64_t seed = 0;; ++seed) {
      const auto sa = asset_path_hash(seed, path_a) & 3, sb = asset_path_hash(seed, path_b) & 3;
      if (sa == sb) continue;
      std::fill(std::begin(slots), std::end(slots), kNoAsset);
      slots[sa] = 0;
      slots[sb] = 1;
      // The last table field is left empty.
      data = {blob, records, slots, seed, {}};
      return;
    }
  }
  AssetTableData data;
};

TEST(AssetTable, AStreamThatDoesNotDecompressIsNotFound) {
  const AssetTable real(embedded_asset_table());
  const auto good = real.entry(0).data;
  // The first real entry's compressed stream is copied so damaged variants can be made from it.
  const std::string good_stream(good);
  const std::string original = real.get(std::string(real.entry(0).path)).value();

  struct Case {
    const char* name;
    std::string stream;
  };
  std::string flipped = good_stream;
  // XOR with a nonzero value always changes the middle byte.
  flipped[flipped.size() / 2] ^= 0x5a;
  const Case cases[] = {
      {"truncated", good_stream.substr(0, good_stream.size() - 1)},
      {"empty", ""},
      {"garbage", std::string(64, '\xff')},
      {"followed by stray bytes", good_stream + "xyz"},
  };
  for (const auto& c : cases) {
    HandTable hand("/ok", good_stream, "/bad", c.stream);
    const AssetTable table(hand.data);
    // The good entry must still decode beside a bad one, so a failure stays confined to its own
    // entry.
    EXPECT_EQ(table.get("/ok"), original) << c.name;
    EXPECT_FALSE(table.get("/bad").has_value()) << c.name;
  }
  // A flipped byte either fails to decode or decodes to other bytes; it never passes as the file.
  HandTable hand("/ok", good_stream, "/flipped", flipped);
  auto decoded = AssetTable(hand.data).get("/flipped");
  EXPECT_TRUE(!decoded || *decoded != original);
}

// Each script's hash is the base64 SHA-256 of its decompressed bytes, in policy form.
TEST(AssetTable, ScriptHashesNameEveryScript) {
  const AssetTable table(embedded_asset_table());
  std::set<std::string> expected;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string path(table.entry(i).path);
    // An ends-with ".js" test, guarded so paths shorter than three characters are skipped.
    if (path.size() < 3 || path.compare(path.size() - 3, 3, ".js") != 0) continue;
    const std::string bytes = table.get(path).value();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The encoded length includes the terminating NUL that sodium_bin2base64 writes.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    // The digest is wrapped as a quoted 'sha256-…' source.
    expected.insert("'sha256-" + std::string(b64) + "'");
  }
  EXPECT_FALSE(expected.empty());
  std::set<std::string> found;
  for (const auto& h : table.script_hashes("/index.html")) {
    EXPECT_EQ(h.kind, 0);
    // 53 is the opening quote, 7 for "sha256-", 44 base64 characters for 32 bytes, and the closing
    // quote.
    EXPECT_EQ(h.source.size(), 53u);
    found.insert(std::string(h.source));
  }
  EXPECT_EQ(found, expected);
}

TEST(BrotliDecompress, StreamsSpanningManyBuffersComeBackWhole) {
  // Text that compresses well (output far beyond the stored length) and noise that does not
  // (input beyond one 4096-byte slice).
  std::string text, noise;
  for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i) + " of the page\n";
  std::uint32_t x = 12345;
  // A linear congruential step; taking bits 24 and up of each state gives bytes that barely
  // compress.
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(x >> 24));
  }
  for (const std::string* input : {&text, &noise}) {
    // Starts from Brotli's worst-case output size; size goes in as the buffer length and comes
    // back as the bytes actually written.
    std::string stream(BrotliEncoderMaxCompressedSize(input->size()), '\0');
    std::size_t size = stream.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input->size(),
                                      reinterpret_cast<const std::uint8_t*>(input->data()), &size,
                                      reinterpret_cast<std::uint8_t*>(stream.data())));
    stream.resize(size);
    auto out = brotli_decompress(stream);
    ASSERT_TRUE(out.has_value());
    // EXPECT_TRUE on == avoids printing megabytes of text if the strings differ.
    EXPECT_TRUE(*out == *input);
    // Dropping the last 4096 bytes leaves an unfinished stream, which must be rejected rather than
    // returned as partial output.
    EXPECT_FALSE(brotli_decompress(stream.substr(0, stream.size() - 4096)).has_value());
  }
}

}  // namespace
}  // namespace vh
