#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/assets.hpp"

namespace vh {

// One page file: its path and its Brotli stream, both slices of the table's blob.
struct AssetRecord {
  std::uint32_t path_offset;
  std::uint32_t path_length;
  std::uint32_t data_offset;
  std::uint32_t data_length;
};

inline constexpr std::uint16_t kNoAsset = 0xffff;

// A script source for a content security policy: kind 0 (script) and its text,
// "'sha256-<base64 digest of the decompressed script>'".
struct ScriptHash {
  std::uint8_t kind;
  std::string_view source;
};

// A perfect-hash table over the page files: slot = asset_path_hash(seed, path) & (slots - 1)
// holds the index of the one entry that may have that path, or kNoAsset. The slot count is a
// power of two.
struct AssetTableData {
  std::string_view blob;  // every path followed by its data, in entry order
  std::span<const AssetRecord> entries;
  std::span<const std::uint16_t> slots;
  std::uint64_t seed;
  std::span<const ScriptHash> global_script_hashes;  // one per script file
};

// The table compiled into the program (generated from dist/ at build time).
const AssetTableData& embedded_asset_table();

// Serves page files from a table in read-only memory. Keeps no state: each get decompresses
// anew into a buffer of its own, so concurrent look-ups need no lock.
class AssetTable final : public host::AssetProvider {
 public:
  explicit AssetTable(const AssetTableData& data) : data_(data) {}

  std::optional<std::string> get(std::string_view key) const override;

  // Entries in table order: path and stored (compressed) bytes.
  struct StoredEntry {
    std::string_view path;
    std::string_view data;
  };
  std::size_t size() const { return data_.entries.size(); }
  StoredEntry entry(std::size_t index) const;

  // The script hashes to add to an HTML page's script sources when a content security policy is
  // configured: no page has inline scripts of its own, so every page gets the global ones.
  std::span<const ScriptHash> script_hashes(std::string_view /*html_path*/) const {
    return data_.global_script_hashes;
  }

 private:
  AssetTableData data_;
};

// Decompresses one complete Brotli stream; nothing when it is corrupt, truncated or followed by
// stray bytes.
std::optional<std::string> brotli_decompress(std::string_view stream);

}  // namespace vh
