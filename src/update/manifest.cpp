/*
 * Reads the update service's JSON answer in two passes: decode_json_body parses the body while a
 * DuplicateKeyTracker records every repeated object key, then read_update_manifest checks fields
 * and types against that record and builds an UpdateManifest. The tracker is needed because the
 * parsed value holds one member per key, so repeats can only be seen during parsing.
 * select_platform then picks the entry for one platform key from either the map form or the flat
 * form.
 */
#include "update/manifest.hpp"

#include <set>

#include "base/json_depth.hpp"
#include "update/endpoint.hpp"

namespace vh::update {
namespace {

// Tracks object keys while nlohmann parses, one level per open object or array.
class DuplicateKeyTracker {
 public:
  // Called by the parse callback for each event; it always returns true, so nothing is dropped
  // from the value. A new container records the key it sits under in its parent: for
  // {"platforms":{"win":{...}}} the levels are the top, "platforms" and "win".
  bool on_event(Json::parse_event_t event, const Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        levels_.push_back(Level{true, parent_key(), {}, {}});
        break;
      case Json::parse_event_t::array_start:
        levels_.push_back(Level{false, parent_key(), {}, {}});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!levels_.empty()) levels_.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!levels_.empty() && parsed.is_string()) {
          Level& level = levels_.back();
          level.last_key = parsed.get<std::string>();
          // A key already in this level's set is a repeat; the reported path is the keys of the
          // enclosing levels plus this key, e.g. ["platforms","win","url"].
          if (!level.keys.insert(level.last_key).second) {
            std::vector<std::string> path = path_to_current();
            path.push_back(level.last_key);
            duplicates_.push_back(std::move(path));
          }
        }
        break;
      case Json::parse_event_t::value:
        break;
    }
    return true;
  }

  std::vector<std::vector<std::string>> take_duplicates() { return std::move(duplicates_); }

 private:
  struct Level {
    bool is_object;
    std::string key_in_parent;  // "" for the top and for array elements
    std::set<std::string> keys;
    std::string last_key;
  };

  std::string parent_key() const {
    // Only an object parent gives a name; a container directly inside an array gets an empty key.
    if (levels_.empty() || !levels_.back().is_object) return {};
    return levels_.back().last_key;
  }

  std::vector<std::string> path_to_current() const {
    std::vector<std::string> path;
    // Starts at 1 because the top level has no key of its own, so a repeat at the top reports just
    // [key].
    for (std::size_t i = 1; i < levels_.size(); ++i) path.push_back(levels_[i].key_in_parent);
    return path;
  }

  std::vector<Level> levels_;
  std::vector<std::vector<std::string>> duplicates_;
};

// Paths must match in full, so {"url"} does not match {"platforms","win","url"}.
bool has_duplicate(const DecodedBody& body, const std::vector<std::string>& path) {
  for (const auto& duplicate : body.duplicate_keys) {
    if (duplicate == path) return true;
  }
  return false;
}

// An optional member: absent and null read as none.
const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

Result<std::string> string_member(const Json& value, const char* key) {
  if (!value.is_string())
    return fail(std::string("invalid type for `") + key + "`: expected a string");
  return value.get<std::string>();
}

Result<std::string> read_url(const Json& value) {
  auto text = string_member(value, "url");
  if (!text) return text;
  // The parse only validates; the original text is returned, not a rewritten address.
  auto url = parse_url(text.value());
  if (!url) return fail("invalid value for `url`: " + url.error());
  return text;
}

// The `url` and `signature` of a platform entry or of a flat answer; each missing one fails
// with its own text.
Result<PlatformEntry> read_url_and_signature(const Json& object, const char* missing_url,
                                             const char* missing_signature) {
  PlatformEntry entry;
  const Json* url = member(object, "url");
  if (url == nullptr) return fail(missing_url);
  auto url_text = read_url(*url);
  if (!url_text) return url_text.failure();
  entry.url = std::move(url_text.value());
  const Json* signature = member(object, "signature");
  if (signature == nullptr) return fail(missing_signature);
  auto signature_text = string_member(*signature, "signature");
  if (!signature_text) return signature_text.failure();
  entry.signature = std::move(signature_text.value());
  return entry;
}

Result<PlatformEntry> read_platform_entry(const DecodedBody& body, const std::string& key,
                                          const Json& value) {
  if (!value.is_object()) {
    return fail("invalid type for platform `" + key + "`: expected an object");
  }
  // Only repeats of these two fields inside this platform's object are refused; other repeated
  // keys there pass.
  for (const char* field : {"url", "signature"}) {
    if (has_duplicate(body, {"platforms", key, field})) {
      return fail(std::string("duplicate field `") + field + "`");
    }
  }
  return read_url_and_signature(value, "missing field `url`", "missing field `signature`");
}

}  // namespace

Result<DecodedBody> decode_json_body(std::string_view body) {
  // The answer is kept and written back to the page whole: a value too deep to copy or write is
  // refused before it is built.
  if (Status shallow = check_json_depth(body); !shallow) {
    return fail("error decoding response body: " + shallow.error());
  }
  DuplicateKeyTracker tracker;
  DecodedBody decoded;
  try {
    decoded.value = Json::parse(body, [&tracker](int, Json::parse_event_t event, Json& parsed) {
      return tracker.on_event(event, parsed);
    });
  } catch (const Json::exception& error) {
    std::string message = error.what();
    // nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
    if (const std::size_t end = message.find("] ");
        !message.empty() && message[0] == '[' && end != std::string::npos) {
      // E.g. "[json.exception.parse_error.101] parse error ..." becomes "parse error ..."; a
      // message without the leading bracket is kept whole.
      message.erase(0, end + 2);
    }
    return fail("error decoding response body: " + message);
  }
  decoded.duplicate_keys = tracker.take_duplicates();
  return decoded;
}

Result<UpdateManifest> read_update_manifest(const DecodedBody& body) {
  const Json& json = body.value;
  if (!json.is_object()) return fail("invalid type: expected the update manifest object");

  for (const char* field :
       {"version", "name", "notes", "pub_date", "platforms", "url", "signature"}) {
    if (has_duplicate(body, {field})) return fail(std::string("duplicate field `") + field + "`");
  }
  // `name` is another spelling of `version`: both at once are the same field given twice.
  if (json.contains("version") && json.contains("name")) return fail("duplicate field `version`");

  UpdateManifest manifest;
  const Json* version = member(json, "version");
  if (version == nullptr) version = member(json, "name");
  if (version == nullptr) return fail("missing field `version`");
  auto version_text = string_member(*version, "version");
  if (!version_text) return version_text.failure();
  // Every leading 'v' is dropped before SemVer parsing, so "v1.2.3" and "vv1.2.3" both read as
  // 1.2.3.
  std::string_view trimmed = version_text.value();
  while (!trimmed.empty() && trimmed.front() == 'v') trimmed.remove_prefix(1);
  auto parsed_version = SemVer::parse(trimmed);
  if (!parsed_version) return parsed_version.failure();
  manifest.version = std::move(parsed_version.value());

  if (const Json* notes = member(json, "notes")) {
    auto text = string_member(*notes, "notes");
    if (!text) return text.failure();
    manifest.notes = std::move(text.value());
  }

  if (const Json* pub_date = member(json, "pub_date")) {
    auto text = string_member(*pub_date, "pub_date");
    if (!text) return text.failure();
    auto date = parse_rfc3339(text.value());
    if (!date) return fail("invalid value for `pub_date`: " + date.error());
    manifest.pub_date = date.value();
  }

  // When `platforms` is present the map form wins and any top-level url or signature is ignored;
  // only without it is the flat pair required.
  if (const Json* platforms = member(json, "platforms")) {
    if (!platforms->is_object()) {
      return fail("invalid type for `platforms`: expected an object");
    }
    std::map<std::string, PlatformEntry> entries;
    for (const auto& [key, value] : platforms->items()) {
      auto entry = read_platform_entry(body, key, value);
      if (!entry) return entry.failure();
      entries.emplace(key, std::move(entry.value()));
    }
    manifest.platforms = std::move(entries);
    return manifest;
  }

  // The flat form's missing-field errors use their own texts, distinct from those of a platform
  // entry.
  auto flat = read_url_and_signature(json, "the `url` field was not set on the updater response",
                                     "the `signature` field was not set on the updater response");
  if (!flat) return flat.failure();
  manifest.flat = std::move(flat.value());
  return manifest;
}

Result<PlatformEntry> select_platform(const UpdateManifest& manifest,
                                      const std::string& platform_key) {
  // The flat entry is checked first and is returned for any key; the map is searched only without
  // it.
  if (manifest.flat) return *manifest.flat;
  if (manifest.platforms) {
    const auto found = manifest.platforms->find(platform_key);
    if (found != manifest.platforms->end()) return found->second;
  }
  return fail("the platform `" + platform_key +
              "` was not found on the response `platforms` object");
}

}  // namespace vh::update
