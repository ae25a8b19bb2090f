// Build-time generator: compresses every file of the built page with Brotli and writes the C++
// source of the page-file table (src/app/embedded/asset_table.hpp) with a perfect hash over the
// paths.
//
//   asset_pack --root DIR [--fallback DIR] [--exclude NAME]... --out FILE.cpp --info FILE.hpp
//
// --fallback serves while the page has not been built yet. --info receives the folder actually
// packed and the excluded names, for the tests. Outputs are rewritten only when they change.

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/embedded/asset_hash.hpp"
#include "app/embedded/asset_table.hpp"

namespace fs = std::filesystem;

constexpr std::uint16_t kEmptySlot = vh::kNoAsset;

namespace {

struct Entry {
  std::string path;  // "/assets/x.js"
  std::string data;  // Brotli stream
  std::size_t original_size = 0;
  std::string script_hash;  // for scripts only
};

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "asset_pack: %s\n", message.c_str());
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string compress(const std::string& input) {
  std::string out(BrotliEncoderMaxCompressedSize(input.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             input.size(), reinterpret_cast<const std::uint8_t*>(input.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    die("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Octal escapes always take three digits, so no following character can join them.
std::string c_literal(const std::string& bytes, std::size_t per_line = 96) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += per_line) {
    out += "    \"";
    for (std::size_t j = i; j < std::min(bytes.size(), i + per_line); ++j) {
      const auto c = static_cast<unsigned char>(bytes[j]);
      if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c >= 0x7f) {
        char esc[5];
        std::snprintf(esc, sizeof esc, "\\%03o", c);
        out += esc;
      } else {
        out += static_cast<char>(c);
      }
    }
    out += "\"\n";
  }
  if (bytes.empty()) out = "    \"\"\n";
  return out;
}

// "'sha256-<base64 digest>'", the script-source form of a content security policy.
std::string script_hash(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

struct PerfectHash {
  std::uint64_t seed;
  std::vector<std::uint16_t> slots;
};

// Smallest power-of-two table (at least twice the entries) with a seed that gives every path a
// slot of its own.
PerfectHash find_perfect_hash(const std::vector<Entry>& entries) {
  std::size_t size = 1;
  while (size < entries.size() * 2) size *= 2;
  for (;; size *= 2) {
    for (std::uint64_t seed = 0; seed < 100000; ++seed) {
      std::vector<std::uint16_t> slots(size, kEmptySlot);
      bool ok = true;
      for (std::size_t i = 0; i < entries.size() && ok; ++i) {
        auto& slot = slots[vh::asset_path_hash(seed, entries[i].path) & (size - 1)];
        if (slot != kEmptySlot) ok = false;
        slot = static_cast<std::uint16_t>(i);
      }
      if (ok) return {seed, slots};
    }
    if (size > (1u << 15)) die("no perfect hash found");
  }
}

void write_if_changed(const fs::path& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (in && std::string(std::istreambuf_iterator<char>(in), {}) == text) return;
  in.close();
  fs::create_directories(path.parent_path());
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) die("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root, fallback, out_cpp, out_info;
  std::set<std::string> excluded;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) die("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--root")
      root = value;
    else if (arg == "--fallback")
      fallback = value;
    else if (arg == "--exclude")
      excluded.insert(value);
    else if (arg == "--out")
      out_cpp = value;
    else if (arg == "--info")
      out_info = value;
    else
      die("unknown option " + arg);
  }
  if (sodium_init() < 0) die("libsodium cannot start");
  if (root.empty() || out_cpp.empty() || out_info.empty())
    die("--root, --out and --info are required");
  if (!fs::is_directory(root)) {
    if (fallback.empty()) die(root.string() + " is not a folder");
    root = fallback;
  }
  root = fs::canonical(root);

  std::vector<Entry> entries;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    const std::string rel = fs::relative(item.path(), root).generic_string();
    if (excluded.count(rel)) continue;
    Entry e;
    e.path = "/" + rel;
    const std::string bytes = read_file(item.path());
    e.original_size = bytes.size();
    e.data = compress(bytes);
    if (rel.size() > 3 && rel.compare(rel.size() - 3, 3, ".js") == 0)
      e.script_hash = script_hash(bytes);
    entries.push_back(std::move(e));
  }
  if (entries.size() >= kEmptySlot) die("too many files");
  // The table order is the byte order of the paths, so that a build is reproducible.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.path < b.path; });
  const PerfectHash hash = find_perfect_hash(entries);

  std::string blob;
  std::ostringstream records;
  std::size_t stored = 0, original = 0;
  for (const auto& e : entries) {
    const std::size_t path_offset = blob.size();
    blob += e.path;
    const std::size_t data_offset = blob.size();
    blob += e.data;
    records << "    {" << path_offset << "u, " << e.path.size() << "u, " << data_offset << "u, "
            << e.data.size() << "u},  // " << e.path << ": " << e.original_size << " bytes\n";
    stored += e.data.size();
    original += e.original_size;
  }
  if (blob.size() > 0xffffffffu) die("page files too large");

  std::ostringstream cpp;
  cpp << "// Generated by tools/asset_pack from " << root.filename().string() << "/. Do not edit.\n"
      << "// " << entries.size() << " files: " << stored << " stored bytes for " << original
      << " bytes.\n"
      << "#include \"app/embedded/asset_table.hpp\"\n\nnamespace vh {\nnamespace {\n\n"
      << "constexpr char kBlob[] =\n"
      << c_literal(blob) << ";\n\n"
      << "constexpr AssetRecord kEntries[] = {\n"
      << records.str() << "};\n\n"
      << "constexpr std::uint16_t kSlots[] = {";
  for (std::size_t i = 0; i < hash.slots.size(); ++i)
    cpp << (i ? ", " : "") << hash.slots[i] << "u";
  cpp << "};\n\n";
  std::string hashes;
  for (const auto& e : entries) {
    if (!e.script_hash.empty()) hashes += "    ScriptHash{0, \"" + e.script_hash + "\"},\n";
  }
  if (!hashes.empty()) cpp << "constexpr ScriptHash kScriptHashes[] = {\n" << hashes << "};\n\n";
  cpp << "constexpr AssetTableData kTable{std::string_view(kBlob, sizeof kBlob - 1), kEntries, "
         "kSlots, "
      << hash.seed << "u, " << (hashes.empty() ? "{}" : "kScriptHashes")
      << "};\n\n}  // namespace\n\n"
      << "const AssetTableData& embedded_asset_table() { return kTable; }\n\n}  // namespace vh\n";
  write_if_changed(out_cpp, cpp.str());

  std::ostringstream info;
  info << "// Generated by tools/asset_pack. For the tests only: where the page files came from.\n"
       << "#pragma once\n\nnamespace vh::asset_pack_info {\n"
       << "inline constexpr const char* kSourceRoot = \"" << root.generic_string() << "\";\n"
       << "inline constexpr const char* kExcluded[] = {";
  for (const auto& name : excluded) info << "\"" << name << "\", ";
  info << "nullptr};\n}  // namespace vh::asset_pack_info\n";
  write_if_changed(out_info, info.str());
  return 0;
}
