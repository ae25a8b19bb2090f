/*
 * Runs a one-connection loopback HTTP server on its own thread for tests, stopping at the point
 * the script names and reporting progress through flags guarded by one mutex and condition
 * variable. The constructor binds an ephemeral port, then either fills the listen queue itself
 * (kNeverConnects) or starts serve(). serve() waits for a connection, reads the request head,
 * sends before_hold and marks reached; hold() then waits for release() or the client closing. The
 * wake pipe lets release() and the destructor interrupt blocking polls.
 */
#include "scripted_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vh::test {
namespace {

constexpr auto kPatience = std::chrono::seconds(20);
// Once the buffered head reaches this size, reading stops and before_hold is sent even without a
// blank line.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

[[noreturn]] void broken(const char* what) {
  // errno is read here, so this must be called straight after the failing call, before anything
  // else can change it.
  throw std::runtime_error(std::string("scripted server: ") + what + ": " + std::strerror(errno));
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a peer that already closed return an error instead of raising
    // SIGPIPE in the test process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero return is treated as failure too, so the loop cannot spin forever; callers ignore the
    // result.
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits until `fd` is readable; false when the server is being stopped.
bool readable_unless_stopped(int fd, int wake, std::mutex& mutex, const bool& stopping) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      // stopping is checked after every wake-up, before `fd`, so the destructor wins even when
      // `fd` is also readable.
      if (stopping) return false;
    }
    if (fds[0].revents != 0) return true;
    // An early release: hold() finds it in the flag.
    char byte;
    // Consumes the byte from release() so the next poll blocks again; released_ stays set for
    // hold() to act on.
    [[maybe_unused]] const ssize_t drained = ::read(wake, &byte, 1);
  }
}

}  // namespace

std::string ok_head(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) +
         "\r\nContent-Type: application/octet-stream\r\n\r\n";
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) broken("pipe");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) broken("socket");
  sockaddr_in address = loopback(0);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    broken("bind");
  }
  // A queue of one (backlog 0) that the filler below occupies for kNeverConnects.
  const int backlog = script_.stage == Stage::kNeverConnects ? 0 : 8;
  if (::listen(listener_, backlog) != 0) broken("listen");
  socklen_t length = sizeof address;
  if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    broken("getsockname");
  }
  port_ = ntohs(address.sin_port);

  if (script_.stage == Stage::kNeverConnects) {
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target = loopback(port_);
    if (filler_ < 0 ||
        ::connect(filler_, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      broken("filling the queue");
    }
    // Set without mark() because no other thread runs yet; the stage counts as reached from
    // construction.
    reached_ = true;
    return;
  }
  // Started last, after every field serve() reads has been set.
  thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock before the wake byte is written, so the woken thread sees it when it
    // checks.
    stopping_ = true;
  }
  [[maybe_unused]] const ssize_t woken = ::write(wake_[1], "s", 1);
  // Joined before closing, so the thread never polls a descriptor that has been closed.
  if (thread_.joinable()) thread_.join();
  for (int fd : {filler_, listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string ScriptedServer::url(const std::string& route) const {
  return "http://127.0.0.1:" + std::to_string(port_) + route;
}

bool ScriptedServer::wait_reached() {
  return wait_for(reached_);
}

bool ScriptedServer::wait_client_gone() {
  return wait_for(client_gone_);
}

void ScriptedServer::release() {
  mark(released_);
  [[maybe_unused]] const ssize_t woken = ::write(wake_[1], "r", 1);
}

bool ScriptedServer::wait_for(const bool& condition) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers spurious wake-ups; false only when 20 s pass with `condition` still
  // unset.
  return changed_.wait_for(lock, kPatience, [&] { return condition; });
}

void ScriptedServer::mark(bool& condition) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    condition = true;
  }
  changed_.notify_all();
}

void ScriptedServer::serve() {
  if (!readable_unless_stopped(listener_, wake_[0], mutex_, stopping_)) return;
  if (script_.stage == Stage::kNeverAccepted) {
    // A readable listener means a handshake completed, so the queued connection is what this stage
    // waits for.
    mark(reached_);  // a connection waits in the queue and stays there
    return;
  }
  const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return;
  std::string request;
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestHead) {
    if (!readable_unless_stopped(connection, wake_[0], mutex_, stopping_)) {
      ::close(connection);
      return;
    }
    char buffer[4096];
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    // End of stream or an error stops reading, but before_hold is still sent.
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  send_all(connection, script_.before_hold);
  mark(reached_);
  hold(connection);
  ::close(connection);
}

// Holds the connection until release() or the end, noting when the client closes its end.
void ScriptedServer::hold(int connection) {
  bool sent_rest = false;
  for (;;) {
    bool release_now = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      // sent_rest makes after_hold go out once, however many times the loop passes after
      // release().
      release_now = released_ && !sent_rest;
    }
    if (release_now) {
      sent_rest = true;
      send_all(connection, script_.after_hold);
    }
    pollfd fds[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) {
      char byte;
      [[maybe_unused]] const ssize_t drained = ::read(wake_[0], &byte, 1);
    }
    if (fds[0].revents != 0) {
      char byte;
      // Non-blocking, so readiness without data does not stall the loop; bytes the client sends
      // are read one at a time and discarded, and only end of stream or a hard error counts as the
      // client gone.
      const ssize_t n = ::recv(connection, &byte, 1, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        mark(client_gone_);
        return;
      }
    }
  }
}

}  // namespace vh::test
