/*
 * Builds a check request from the updater configuration and this build's target, then asks each
 * endpoint in turn for a release description and turns the first usable one into an `Update`.
 * `fetch` collects a body only for a 2xx answer other than 204, within `kMaxManifestBytes`.
 * `check_for_update` decodes and reads that body as a manifest, uses `should_offer` to decide
 * whether the version is worth offering, and only then picks the entry for the request's platform
 * key. A transport or manifest failure at one endpoint is remembered and the next endpoint is
 * tried; a later success clears it.
 */
#include "update/update_check.hpp"

#include "update/endpoint.hpp"
#include "update/manifest.hpp"

namespace vh::update {
namespace {

struct EndpointAnswer {
  long status = 0;
  std::string body;
};

// One GET against a resolved endpoint. It yields the final status and the body gathered by the
// chunk callback, or the transport failure so that the caller can move on to the next endpoint.
Result<EndpointAnswer> fetch(const std::string& url, const CheckRequest& request) {
  EndpointAnswer answer;
  HttpGet get{url, request.options, "application/json", updater_user_agent(request.current_version),
              net::BodyLimit{kMaxManifestBytes,
                             "error reading response body: the release description is too large"}};
  auto head = http_get(
      get,
      [](const net::ResponseHead& head) -> Result<bool> {
        // A status that ends the attempt needs no body, and 204 has none whatever follows.
        return head.status >= 200 && head.status <= 299 && head.status != 204;
      },
      [&answer](std::span<const std::uint8_t> chunk) -> Status {
        // Chunks are appended byte for byte into the string. The `BodyLimit` given to `http_get`
        // bounds how large the body can grow.
        answer.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return {};
      });
  if (!head) return head.failure();
  answer.status = head->status;
  return answer;
}

}  // namespace

CheckRequest make_check_request(const UpdaterConfig& config, const SemVer& running_version,
                                RequestOptions options, const std::optional<std::string>& target,
                                bool allow_downgrades) {
  CheckRequest request;
  request.endpoints = config.endpoints;
  request.current_version = running_version;
  request.target = std::string(build_target_os());
  request.arch = std::string(build_target_arch());
  request.platform_key = build_platform_key();
  request.options = std::move(options);
  // A given target replaces both the word substituted into endpoint addresses and the key used to
  // pick the platform entry; `arch` keeps the build's value.
  if (target) request.target = request.platform_key = *target;
  request.allow_downgrades = allow_downgrades;
  return request;
}

bool should_offer(const SemVer& offered, const SemVer& running, bool allow_downgrades) {
  // For example, running 1.2.0 with 1.1.0 offered is offered only when downgrades are allowed.
  // Running 1.2.0 with 1.2.0 offered is never offered.
  return allow_downgrades ? !(offered == running) : offered > running;
}

Result<std::optional<Update>> check_for_update(const CheckRequest& request) {
  // Fails before any network traffic.
  if (request.endpoints.empty()) return fail(kNoEndpoints);

  const std::string version_text = request.current_version.to_string();
  std::optional<Failure> remembered;
  std::optional<UpdateManifest> manifest;
  Json raw_json;
  for (const std::string& endpoint : request.endpoints) {
    // A malformed address ends the whole check at once instead of falling through to the next
    // endpoint.
    auto url = parse_url(substitute_endpoint(endpoint, version_text, request.target, request.arch));
    if (!url) return url.failure();

    auto answer = fetch(url.value(), request);
    if (!answer) {
      remembered = answer.failure();
      continue;
    }
    // Any other status skips this endpoint without recording a failure. If every endpoint answers
    // like this, the result is `kNoValidRelease`.
    if (answer->status < 200 || answer->status > 299) continue;
    // 204 means no update: the check ends here and later endpoints are not asked.
    if (answer->status == 204) return std::optional<Update>();

    auto decoded = decode_json_body(answer->body);
    // A body that is not JSON ends the check. An unreadable manifest, by contrast, only moves on
    // to the next endpoint.
    if (!decoded) return decoded.failure();
    auto read = read_update_manifest(decoded.value());
    if (!read) {
      remembered = read.failure();
      continue;
    }
    manifest = std::move(read.value());
    raw_json = std::move(decoded->value);
    // Cleared so that an earlier endpoint's failure does not hide this success.
    remembered.reset();
    break;
  }
  // `remembered` can only be set when no manifest was read, so the most recent concrete failure is
  // reported instead of the generic one.
  if (remembered) return *remembered;
  if (!manifest) return fail(kNoValidRelease);

  // Decided before platform selection, so a release that is not newer gives no update even when it
  // has no entry for this platform.
  if (!should_offer(manifest->version, request.current_version, request.allow_downgrades)) {
    return std::optional<Update>();
  }
  auto entry = select_platform(*manifest, request.platform_key);
  if (!entry) return entry.failure();

  Update update;
  update.current_version = request.current_version;
  update.version = manifest->version;
  update.date = manifest->pub_date;
  update.body = manifest->notes;
  update.raw_json = std::move(raw_json);
  update.target = request.platform_key;
  update.download_url = std::move(entry->url);
  update.signature = std::move(entry->signature);
  // Kept so that the download can merge the check's options with the call's.
  update.options = request.options;
  return std::optional<Update>(std::move(update));
}

}  // namespace vh::update
