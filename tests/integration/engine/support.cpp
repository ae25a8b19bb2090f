/*
 * Starts the loopback fixture server once per test binary and gives the download tests its ports,
 * CA file and URL builders. It also provides small file, shell, polling and download helpers that
 * reach into the shared AppState under its locks. ServerProcess owns the child server and its TLS
 * folder. The first call to fixture_server() creates ServerProcess, and the end of the program
 * stops the server and removes that folder.
 */
#include "support.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/engine/download.hpp"
#include "http_server_process.hpp"

namespace vh::test {
namespace {

class ServerProcess {
 public:
  ServerProcess() {
    // The folder is named after the process id, so two test binaries running at once never share
    // TLS files.
    tls_dir_ =
        std::filesystem::temp_directory_path() / ("vh-engine-tls-" + std::to_string(::getpid()));
    std::string error;
    process_ = HttpServerProcess::start(tls_dir_.string(), error);
    // Any non-empty error aborts the whole binary, because no download test can run without the
    // server.
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    server_.http_port = process_.http_port;
    server_.https_port = process_.https_port;
    server_.ca_file = process_.ca_file;
  }
  // The server is stopped before its folder goes. The error_code form of remove_all keeps a failed
  // removal from throwing out of the destructor.
  ~ServerProcess() {
    process_.stop();
    std::error_code ignored;
    std::filesystem::remove_all(tls_dir_, ignored);
  }
  const FixtureServer& server() const { return server_; }

 private:
  HttpServerProcess process_;
  std::filesystem::path tls_dir_;
  FixtureServer server_;
};

}  // namespace

std::string FixtureServer::http(const std::string& route) const {
  return "http://127.0.0.1:" + std::to_string(http_port) + route;
}
std::string FixtureServer::https(const std::string& route) const {
  return "https://localhost:" + std::to_string(https_port) + route;
}

const FixtureServer& fixture_server() {
  // This function-local static starts the server on the first call only, with initialisation safe
  // across threads, and destroys it at program exit.
  static ServerProcess process;
  return process.server();
}

std::string read_file(const std::string& path) {
  // An unreadable or missing path yields an empty string rather than an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// lstat does not follow links, so a dangling symlink still counts as existing.
bool exists_no_follow(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // For example, byte 250 is 250 and byte 251 wraps to 0. 251 divides no power of two, so a chunk
  // moved by a power-of-two offset does not match.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

void shell(const std::string& command) {
  const int status = std::system(command.c_str());
  // WIFEXITED rejects commands killed by a signal. ASSERT_TRUE returns from this function only, so
  // the calling test goes on after the recorded failure.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

void cancel(AppState& state, const std::string& id) {
  // The flag is raised before the entry is dropped. An unknown id raises nothing, and the erase
  // does nothing.
  auto flags = state.cancel_flags.lock();
  ASSERT_TRUE(flags.ok());
  if (auto it = flags.value()->find(id); it != flags.value()->end()) it->second->store(true);
  auto downloads = state.active_downloads.lock();
  ASSERT_TRUE(downloads.ok());
  downloads.value()->erase(id);
}

std::optional<ActiveDownload> entry_of(AppState& state, const std::string& id) {
  auto downloads = state.active_downloads.lock();
  // A failed lock and an absent id both give nullopt.
  if (!downloads) return std::nullopt;
  auto it = downloads.value()->find(id);
  if (it == downloads.value()->end()) return std::nullopt;
  return it->second;
}

CancelFlag flag_of(AppState& state, const std::string& id) {
  auto flags = state.cancel_flags.lock();
  if (!flags) return nullptr;
  auto it = flags.value()->find(id);
  return it == flags.value()->end() ? nullptr : it->second;
}

std::future<Result<std::string>> start_download(AppState& state, EventLog<DownloadProgress>& log,
                                                const std::string& id, const std::string& url,
                                                const std::string& path,
                                                const net::TransferLimits& limits) {
  // state and log are captured by reference and must outlive the future. The id, URL, path and
  // limits are copied into the task.
  return std::async(std::launch::async, [&state, &log, id, url, path, limits] {
    return engine::download_file(state, log.sink(), id, url, path, limits);
  });
}

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The condition is checked once more after the deadline, so one that turns true during the last
  // sleep still counts.
  return condition();
}

}  // namespace vh::test
