#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/config/records.hpp"
#include "app/engine/download.hpp"
#include "net/transfer_limits.hpp"
#include "temp_env.hpp"

namespace vh::test {

// The game id the download tests use, and the text a cancelled download ends with.
inline constexpr char kGameId[] = "game-1";
inline constexpr char kCancelled[] = "Téléchargement annulé";

// The loopback fixture server (tests/fixtures/http_server.py), started once for the binary.
struct FixtureServer {
  int http_port = 0;
  int https_port = 0;
  std::string ca_file;
  std::string http(const std::string& route) const;
  std::string https(const std::string& route) const;
};
const FixtureServer& fixture_server();

// dir / "name": a path inside a test folder, as text.
inline std::string operator/(const TempDir& dir, const std::string& name) {
  return (dir.path() / name).string();
}

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool exists_no_follow(const std::string& path);
// Byte i of every fixture body is i % 251.
std::string pattern(std::size_t size);
// Runs a shell command; fails the test when it does not exit 0.
void shell(const std::string& command);

// What the page's cancel_action does: raise the flag, then drop the entry.
void cancel(AppState& state, const std::string& id);
std::optional<ActiveDownload> entry_of(AppState& state, const std::string& id);
CancelFlag flag_of(AppState& state, const std::string& id);

// Waits up to 20 s for `condition`.
bool eventually(const std::function<bool()>& condition);

// Collects events from any thread.
template <typename Event>
class EventLog {
 public:
  std::function<Status(const Event&)> sink(std::function<void(const Event&)> also = {}) {
    return [this, also](const Event& event) -> Status {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
      }
      if (also) also(event);
      return {};
    };
  }
  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Runs a download on its own thread.
std::future<Result<std::string>> start_download(
    AppState& state, EventLog<DownloadProgress>& log, const std::string& id, const std::string& url,
    const std::string& path, const net::TransferLimits& limits = engine::kDownloadLimits);

}  // namespace vh::test
