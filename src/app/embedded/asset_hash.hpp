#pragma once

// The hash of the page-file table, shared by the build-time generator (tools/asset_pack) and the
// look-up, so that both place a path in the same slot.

#include <cstdint>
#include <string_view>

namespace vh {

// FNV-1a over the path, started from a seed the generator picks so that no two paths share a
// slot, then folded so that the low bits used as the slot depend on every byte.
constexpr std::uint64_t asset_path_hash(std::uint64_t seed, std::string_view path) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (char c : path) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return h;
}

}  // namespace vh
