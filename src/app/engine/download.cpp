#include "app/engine/download.hpp"

#include <cstdio>
#include <string_view>

#include "app/engine/download_target.hpp"
#include "app/engine/registry.hpp"
#include "net/http_status.hpp"
#include "net/session.hpp"

namespace vh::engine {
namespace {

constexpr char kCancelled[] = "Téléchargement annulé";
constexpr char kSuccessPrefix[] = "Fichier téléchargé avec succès : ";
// A large receive buffer takes what a fast link has in one read: fewer reads and waits. The
// chunks handed to us stay at most CURL_MAX_WRITE_SIZE (16 KiB) whatever this size, so it does
// not change how many events or writes a download makes.
constexpr long kReceiveBufferSize = 512 * 1024;

float percentage_of(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0.0f;
  return static_cast<float>(downloaded) / static_cast<float>(total) * 100.0f;
}

// What the transfer's hooks do with the response. A hook that fails notes whether the file must
// be deleted before the call answers.
struct Download {
  Download(AppState& state_, const DownloadProgressSink& emit_, const std::string& id_,
           const std::string& path_, CancelFlag flag_)
      : state(state_), emit(emit_), id(id_), path(path_), flag(std::move(flag_)) {}

  AppState& state;
  const DownloadProgressSink& emit;
  const std::string& id;
  const std::string& path;
  CancelFlag flag;

  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
  DownloadTarget file;
  bool delete_file = false;

  Failure stop(Failure failure, bool remove_file) {
    delete_file = remove_file;
    return failure;
  }

  // The final response's head: check its status, note its length and create the file.
  Status on_head(const net::ResponseHead& head) {
    if (head.status < 200 || head.status > 299) {
      return stop(fail("Échec du téléchargement : Erreur HTTP " + net::status_display(head.status)),
                  false);
    }
    total = head.body_length.value_or(0);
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
    return {};
  }

  Status on_chunk(std::string_view chunk) {
    if (flag->load()) return stop(fail(kCancelled), true);
    if (auto written = file.write_all(chunk.data(), chunk.size()); !written) {
      return stop(written.failure(), true);
    }
    downloaded += chunk.size();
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
    return {};
  }

  // Ticks come at least once a second in every stage: a cancel is seen while nothing arrives.
  Status on_tick() {
    if (flag->load()) return stop(fail(kCancelled), true);
    return {};
  }
};

}  // namespace

Result<std::string> download_file(AppState& state, const DownloadProgressSink& emit,
                                  const std::string& id, const std::string& url,
                                  const std::string& path, const net::TransferLimits& limits) {
  CancelFlag flag = make_cancel_flag();
  if (auto registered = register_download(state, id, flag); !registered) {
    return registered.failure();
  }
  // Withdraws this call's registration and answers `failure`; a poisoned lock replaces it.
  auto withdrawn = [&](Failure failure) -> Result<std::string> {
    if (auto removed = withdraw(state, id, flag); !removed) return removed.failure();
    return failure;
  };

  auto target = net::request_url(url);
  if (!target) return withdrawn(target.failure());
  auto session = net::Session::open();
  if (!session) return withdrawn(fail(net::client_error_text(net::kBuilderError, url)));

  Download download{state, emit, id, path, flag};
  net::Request request;
  request.url = std::move(target.value());
  request.limits = limits;
  request.receive_buffer_bytes = kReceiveBufferSize;
  net::TransferHooks hooks;
  hooks.on_head = [&download](const net::ResponseHead& head) -> Result<bool> {
    if (auto taken = download.on_head(head); !taken) return taken.failure();
    return true;
  };
  hooks.on_chunk = [&download](std::string_view chunk) { return download.on_chunk(chunk); };
  hooks.on_tick = [&download] { return download.on_tick(); };
  const net::TransferResult response = session->run(request, hooks);

  if (!response) {
    const net::TransferError error = response.failure();
    if (!error.by_client()) {
      if (error.thrown() || download.delete_file) download.file.remove(path);
      download.file.close();
      return withdrawn(
          fail(error.kind == net::ErrorKind::kThrownUnknown ? "unexpected failure" : error.text()));
    }
    if (!error.in_body()) return withdrawn(fail(error.text()));
    // The body failed: like a chunk, the failure is an item that first meets the cancel test.
    const bool cancelled = flag->load();
    download.file.remove(path);
    download.file.close();
    return withdrawn(fail(cancelled ? kCancelled : error.text()));
  }
  // A cancel raised before the transfer ended is answered as such, also when the last bytes
  // arrived before a tick saw it: the page has dropped the entry and must not go on.
  if (flag->load()) {
    download.file.remove(path);
    download.file.close();
    return withdrawn(fail(kCancelled));
  }
  if (auto released = release_flag(state, id, flag); !released) return released.failure();
  download.file.close();
  return std::string(kSuccessPrefix) + path;
}

}  // namespace vh::engine
