#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/semver.hpp"
#include "update/http_get.hpp"
#include "update/rfc3339.hpp"

namespace vh::update {

// An update the service offered, kept in the calling webview's resource table until the page
// downloads it.
struct Update {
  SemVer current_version;
  SemVer version;
  std::optional<DateTime> date;
  std::optional<std::string> body;
  Json raw_json;
  std::string target;  // the platform key the entry was picked under
  std::string download_url;
  std::string signature;
  RequestOptions options;  // those of the check, reused for the download
};

// The downloaded installer, kept for a later `install` when the page downloads separately.
struct DownloadedUpdate {
  std::vector<std::uint8_t> bytes;
};

// "varnholt-updater/<version>", the product token of every updater request.
std::string updater_user_agent(const SemVer& running_version);

// The check's reply: {rid, currentVersion, version, date, body, rawJson} in that order.
std::string update_info_json(std::uint32_t rid, const Update& update);

}  // namespace vh::update
