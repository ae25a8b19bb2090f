#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vh {

struct InstalledGame {
  std::string uuid;
  std::string path;
};

// The whole configuration, read and written whole.
struct AppConfig {
  std::string default_install_path;
  std::vector<InstalledGame> installed_games;
};

enum class DownloadStatus : std::uint8_t { Downloading = 0, Extracting = 1 };

// The registry's record of one game's work, and the element of get_active_downloads.
struct ActiveDownload {
  std::string id;
  DownloadStatus status = DownloadStatus::Downloading;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;  // 0 when the server gave no length
  float percentage = 0.0f;
};

// Payload of "download-progress".
struct DownloadProgress {
  std::string id;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
};

// Payload of "extract-progress".
struct ExtractProgress {
  std::string id;
  std::string current_file;
  float percentage = 0.0f;
};

}  // namespace vh
