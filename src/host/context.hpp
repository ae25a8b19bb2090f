#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/semver.hpp"
#include "host/assets.hpp"
#include "host/permission_check.hpp"

namespace vh::host {

// What the program knows about itself before it reads any file, built once at start-up.
struct CompiledConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  Json plugins;  // plug-in configuration by plug-in name ("updater": {endpoints, pubkey})
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowIcon {
  const std::uint8_t* rgba = nullptr;  // width * height * 4 bytes, rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Context {
  CompiledConfig config;
  PackageInfo package;
  WindowIcon default_window_icon;
  std::shared_ptr<const PermissionCheck> permissions;
  std::shared_ptr<const AssetProvider> assets;
};

}  // namespace vh::host
