#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/semver.hpp"
#include "update/update.hpp"
#include "update/updater_config.hpp"

namespace vh::update {

inline constexpr char kNoEndpoints[] = "Updater does not have any endpoints set.";
inline constexpr char kNoValidRelease[] = "Could not fetch a valid release JSON from the remote";
// A release description is a few kilobytes; anything near this is not one.
inline constexpr std::uint64_t kMaxManifestBytes = 16ull * 1024 * 1024;

struct CheckRequest {
  std::vector<std::string> endpoints;
  SemVer current_version;
  std::string target;  // operating-system word, or the call's `target`
  std::string arch;
  std::string platform_key;  // the call's `target` when given
  RequestOptions options;
  bool allow_downgrades = false;
};

// The request for a check from the configured endpoints, for the running version on this build's
// target; a call's `target` replaces both the target word and the platform key.
CheckRequest make_check_request(const UpdaterConfig& config, const SemVer& running_version,
                                RequestOptions options, const std::optional<std::string>& target,
                                bool allow_downgrades);

// Whether `offered` replaces `running`: only a newer version, or any other one when downgrades
// are allowed.
bool should_offer(const SemVer& offered, const SemVer& running, bool allow_downgrades);

// Asks the endpoints in turn; nothing when no update is offered.
Result<std::optional<Update>> check_for_update(const CheckRequest& request);

}  // namespace vh::update
