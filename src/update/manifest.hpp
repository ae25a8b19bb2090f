#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/semver.hpp"
#include "update/rfc3339.hpp"

namespace vh::update {

// A response body read as JSON, with every object key that appeared twice (the JSON value keeps
// only one of them, so the reader could not tell otherwise). Each path runs from the top object.
struct DecodedBody {
  Json value;
  std::vector<std::vector<std::string>> duplicate_keys;
};

// The body as JSON, or "error decoding response body: ..." for anything else.
Result<DecodedBody> decode_json_body(std::string_view body);

struct PlatformEntry {
  std::string url;
  std::string signature;
};

// The update service's answer.
struct UpdateManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // Map form: entries by platform key. Flat form (no `platforms`): one entry for every platform.
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<PlatformEntry> flat;
};

Result<UpdateManifest> read_update_manifest(const DecodedBody& body);

// The download address and signature for `platform_key`.
Result<PlatformEntry> select_platform(const UpdateManifest& manifest,
                                      const std::string& platform_key);

}  // namespace vh::update
