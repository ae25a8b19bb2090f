/*
 * Serves a folder's files as page assets: the constructor reads each regular file below the folder
 * into memory once, and get answers from that map with no further disk reads.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/assets.hpp"

namespace vh::test {

// The page files of a folder, read once, under the keys the asset table uses ("/index.html").
class FolderAssets : public host::AssetProvider {
 public:
  explicit FolderAssets(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      // For example, folder/js/app.js becomes the key "/js/app.js"; generic_string gives forward
      // slashes on every platform.
      files_["/" + std::filesystem::relative(entry.path(), folder).generic_string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  std::optional<std::string> get(std::string_view key) const override {
    auto it = files_.find(std::string(key));
    // An unknown key answers nullopt, not an empty string.
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace vh::test
