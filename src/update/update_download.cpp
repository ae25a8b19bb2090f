/*
 * Downloads the installer named by an `Update` into memory and reports progress as JSON texts to a
 * sink. The request merges the check's options with the call's and caps the body with a
 * `BodyLimit` whose message comes from `too_large_message`. The head callback refuses any non-2xx
 * status and reserves memory from the announced length. The chunk callback emits Started once
 * before the first chunk, then one Progress per chunk; Finished follows only a successful
 * transfer.
 */
#include "update/update_download.hpp"

#include "net/http_status.hpp"

namespace vh::update {

// A missing Content-Length is written as JSON null.
std::string started_event_json(std::optional<std::uint64_t> content_length) {
  return std::string("{\"event\":\"Started\",\"data\":{\"contentLength\":") +
         (content_length ? std::to_string(*content_length) : "null") + "}}";
}

std::string progress_event_json(std::uint64_t chunk_length) {
  return "{\"event\":\"Progress\",\"data\":{\"chunkLength\":" + std::to_string(chunk_length) + "}}";
}

std::string finished_event_json() {
  return "{\"event\":\"Finished\"}";
}

std::string too_large_message(std::uint64_t limit) {
  // For example, 536870912 gives "512 MiB", while 1000000 gives "1000000 bytes".
  const bool whole_mebibytes = limit % (1024 * 1024) == 0;
  const std::string size = whole_mebibytes ? std::to_string(limit / (1024 * 1024)) + " MiB"
                                           : std::to_string(limit) + " bytes";
  return "The update is larger than the " + size + " limit and was not downloaded";
}

RequestOptions merge_options(const RequestOptions& check, const RequestOptions& call) {
  RequestOptions merged = check;
  // The call's headers are appended, not merged by name, so a header set by both is sent twice.
  // The time-out and proxy are replaced only when the call sets them.
  merged.headers.insert(merged.headers.end(), call.headers.begin(), call.headers.end());
  if (call.timeout_ms) merged.timeout_ms = call.timeout_ms;
  if (call.proxy) merged.proxy = call.proxy;
  return merged;
}

Result<std::vector<std::uint8_t>> download_update(const Update& update,
                                                  const RequestOptions& call_options,
                                                  const UpdateEventSink& on_event,
                                                  std::uint64_t max_bytes) {
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint64_t> content_length;
  // Started is sent lazily with the first chunk. A transfer that delivers no chunk reports only
  // Finished.
  bool started = false;

  HttpGet get{update.download_url, merge_options(update.options, call_options),
              "application/octet-stream", updater_user_agent(update.current_version),
              net::BodyLimit{max_bytes, too_large_message(max_bytes)}};
  auto head = http_get(
      get,
      [&](const net::ResponseHead& head) -> Result<bool> {
        if (head.status < 200 || head.status > 299) {
          return fail("`Download request failed with status: " + net::status_display(head.status) +
                      "`");
        }
        content_length = head.content_length;
        // The announced length is a hint only; the count against the limit is what holds it.
        if (content_length && *content_length <= max_bytes) {
          // Memory is reserved only within the limit, so a huge announced length cannot force a
          // large allocation.
          bytes.reserve(static_cast<std::size_t>(*content_length));
        }
        return true;
      },
      [&](std::span<const std::uint8_t> chunk) -> Status {
        if (!started) {
          on_event(started_event_json(content_length));
          started = true;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        on_event(progress_event_json(chunk.size()));
        return {};
      });
  // On failure no Finished event is sent. Any Started and Progress events already sent stand.
  if (!head) return head.failure();
  on_event(finished_event_json());
  return bytes;
}

}  // namespace vh::update
