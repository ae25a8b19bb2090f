#include "lib/engine/download.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "host/net/curl.hpp"
#include "host/net/http_status.hpp"
#include "lib/engine/download_target.hpp"
#include "lib/engine/http_errors.hpp"
#include "lib/engine/registry.hpp"

namespace vh::engine {
namespace {

constexpr char kCancelled[] = "Téléchargement annulé";
constexpr char kSuccessPrefix[] = "Fichier téléchargé avec succès : ";
constexpr long kMaxRedirects = 10;
// Large receive buffers let a fast link hand over big chunks: fewer events and writes.
constexpr long kReceiveBufferSize = 512 * 1024;

float percentage_of(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0.0f;
  return static_cast<float>(downloaded) / static_cast<float>(total) * 100.0f;
}

// Everything the transfer's callbacks touch. The callbacks never throw: a failure is stored in
// `outcome` and the transfer is stopped by returning a short count or a non-zero tick.
struct Transfer {
  using Clock = std::chrono::steady_clock;

  Transfer(AppState& state_, const DownloadProgressSink& emit_, const std::string& id_,
           const std::string& url_, const std::string& path_, CancelFlag flag_,
           const TransferLimits& limits_, CURL* curl_)
      : state(state_),
        emit(emit_),
        id(id_),
        url(url_),
        path(path_),
        flag(std::move(flag_)),
        limits(limits_),
        curl(curl_) {}

  AppState& state;
  const DownloadProgressSink& emit;
  const std::string& id;
  const std::string& url;
  const std::string& path;
  CancelFlag flag;
  const TransferLimits& limits;
  CURL* curl = nullptr;

  bool head_done = false;
  bool location_seen = false;
  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
  Clock::time_point last_received = Clock::now();
  DownloadTarget file;
  // The answer decided inside a callback, with whether the file must be deleted first. The
  // first decision stands: libcurl may still tick once after a callback stopped the transfer.
  std::optional<Failure> outcome;
  bool delete_file = false;

  bool stop(Failure failure, bool remove_file) {
    if (!outcome) {
      outcome = std::move(failure);
      delete_file = remove_file;
    }
    return false;
  }

  // The response head of the final answer has arrived: check its status, note its length and
  // create the file. False stops the transfer.
  bool on_head() {
    head_done = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      return stop(
          fail("Échec du téléchargement : Erreur HTTP " + host::net::status_display(status)),
          false);
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    total = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    // A call that was cancelled and replaced must not touch the newer call's entry.
    if (!flag->load()) {
      if (auto updated =
              update_entry(state, id, [&](ActiveDownload& entry) { entry.total = total; });
          !updated) {
        return stop(updated.failure(), false);
      }
    }
    // A cancelled call creates nothing: a newer call may already be writing at this path.
    auto created = file.create(path, *flag);
    if (!created) {
      return stop(fail("Impossible de créer le fichier à '" + path + "': " + created.error()),
                  false);
    }
    if (!created.value()) return stop(fail(kCancelled), false);
    return true;
  }

  bool on_header_line(std::string_view line) {
    last_received = Clock::now();
    // Trailers of a chunked body come through here too, after the head.
    if (head_done) return true;
    if (line.rfind("HTTP/", 0) == 0) {
      location_seen = false;
      return true;
    }
    if (line.size() > 9 && (line[0] == 'L' || line[0] == 'l')) {
      std::string name(line.substr(0, 9));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "location:") location_seen = true;
      return true;
    }
    if (line != "\r\n" && line != "\n") return true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return true;                                    // an interim answer
    if (status >= 300 && status < 400 && location_seen) return true;  // followed by the client
    return on_head();
  }

  bool on_chunk(const char* data, std::size_t size) {
    last_received = Clock::now();
    if (!head_done && !on_head()) return false;
    if (flag->load()) return stop(fail(kCancelled), true);
    if (auto written = file.write_all(data, size); !written) {
      return stop(written.failure(), true);
    }
    downloaded += size;
    const float percentage = percentage_of(downloaded, total);
    if (!flag->load()) {
      auto updated = update_entry(state, id, [&](ActiveDownload& entry) {
        entry.downloaded = downloaded;
        entry.percentage = percentage;
      });
      if (!updated) return stop(updated.failure(), false);
    }
    if (auto sent = emit(DownloadProgress{id, downloaded, total}); !sent) {
      std::fprintf(stderr, "Error emitting event: %s\n", sent.error().c_str());
    }
    return true;
  }

  // libcurl ticks at least once a second in every stage, also while nothing arrives: the one
  // place where a cancel or a silent server is seen when no data comes.
  bool on_tick() {
    if (flag->load()) return stop(fail(kCancelled), true);
    if (Clock::now() - last_received >= limits.idle_timeout) {
      // The client's texts for a read time-out: before the head the request failed, after it
      // the body did.
      return stop(
          fail(head_done ? body_failure_text() : send_failure_text(CURLE_OPERATION_TIMEDOUT, url)),
          true);
    }
    return true;
  }
};

size_t header_callback(char* data, size_t size, size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    return transfer->on_header_line(std::string_view(data, size * count)) ? size * count : 0;
  } catch (const std::exception& error) {
    transfer->stop(fail(error.what()), true);
  } catch (...) {
    transfer->stop(fail("unexpected failure"), true);
  }
  return 0;
}

size_t write_callback(char* data, size_t size, size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    // Returning anything but the full count ends the transfer with a write error.
    return transfer->on_chunk(data, size * count) ? size * count : 0;
  } catch (const std::exception& error) {
    transfer->stop(fail(error.what()), true);
  } catch (...) {
    transfer->stop(fail("unexpected failure"), true);
  }
  return 0;
}

int tick_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    // Any non-zero answer aborts the transfer.
    return transfer->on_tick() ? 0 : 1;
  } catch (const std::exception& error) {
    transfer->stop(fail(error.what()), true);
  } catch (...) {
    transfer->stop(fail("unexpected failure"), true);
  }
  return 1;
}

void configure(CURL* curl, const std::string& url, Transfer& transfer) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // libcurl's own default request headers are "Accept: */*" and no User-Agent; no content coding
  // is asked for, so the body is stored exactly as it arrives.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(transfer.limits.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, tick_callback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
}

}  // namespace

Result<std::string> download_file(AppState& state, const DownloadProgressSink& emit,
                                  const std::string& id, const std::string& url,
                                  const std::string& path, const TransferLimits& limits) {
  CancelFlag flag = make_cancel_flag();
  if (auto registered = register_download(state, id, flag); !registered) {
    return registered.failure();
  }
  // Withdraws this call's registration and answers `failure`; a poisoned lock replaces it.
  auto withdrawn = [&](Failure failure) -> Result<std::string> {
    if (auto removed = withdraw(state, id, flag); !removed) return removed.failure();
    return failure;
  };

  if (auto invalid = check_request_url(url)) return withdrawn(fail(*invalid));
  auto curl = host::net::make_curl_easy();
  if (!curl) return withdrawn(fail(client_error_text(kBuilderError, url)));

  Transfer transfer{state, emit, id, url, path, flag, limits, curl->get()};
  configure(curl->get(), url, transfer);
  const CURLcode code = curl_easy_perform(curl->get());

  if (transfer.outcome) {
    if (transfer.delete_file) transfer.file.remove(path);
    transfer.file.close();
    return withdrawn(*transfer.outcome);
  }
  if (code != CURLE_OK) {
    if (!transfer.head_done) return withdrawn(fail(send_failure_text(code, url)));
    // The body failed: like a chunk, the failure is an item that first meets the cancel test.
    const bool cancelled = flag->load();
    transfer.file.remove(path);
    transfer.file.close();
    return withdrawn(fail(cancelled ? kCancelled : body_failure_text()));
  }
  // A head that ended without a blank line reaching us (no body at all) is handled here.
  if (!transfer.head_done && !transfer.on_head()) {
    transfer.file.close();
    return withdrawn(*transfer.outcome);
  }
  // A cancel raised before the transfer ended is answered as such, also when the last bytes
  // arrived before a tick saw it: the page has dropped the entry and must not go on.
  if (flag->load()) {
    transfer.file.remove(path);
    transfer.file.close();
    return withdrawn(fail(kCancelled));
  }
  if (auto released = release_flag(state, id, flag); !released) return released.failure();
  transfer.file.close();
  return std::string(kSuccessPrefix) + path;
}

}  // namespace vh::engine
