#pragma once

// A loopback HTTP server run inside the test, for one connection: it stops at a chosen point and
// tells the test when it got there, so that a test can act on a stalled transfer without sleeps.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vh::test {

class ScriptedServer {
 public:
  enum class Stage {
    // The listener's queue is already full, so the client's handshake is never answered: the
    // kernel drops its SYNs. Reached from the start.
    kNeverConnects,
    // The handshake completes (the kernel does it) but the connection is never accepted, so
    // the request is never read. Reached once a connection waits in the queue.
    kNeverAccepted,
    // The request is read, `before_hold` sent, then the server holds until release(). Reached
    // once `before_hold` has been handed to the kernel.
    kAccepted,
  };

  struct Script {
    Stage stage = Stage::kAccepted;
    std::string before_hold;  // e.g. a head and part of a body; empty: the request gets nothing
    std::string after_hold;   // sent after release(), then the connection is closed
  };

  explicit ScriptedServer(Script script);
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;
  // Closes every socket, which ends a transfer still waiting on this server.
  ~ScriptedServer();

  std::string url(const std::string& route = "/game.tar.zst") const;

  // Waits up to 20 s for the stage to be reached; false on time-out.
  bool wait_reached();
  // Lets a held connection send `after_hold`.
  void release();
  // Waits up to 20 s for the client to close its end of the accepted connection.
  bool wait_client_gone();

 private:
  void serve();
  void hold(int connection);
  bool wait_for(const bool& condition);
  void mark(bool& condition);

  Script script_;
  int listener_ = -1;
  int filler_ = -1;  // the connection that fills the queue of kNeverConnects
  int port_ = 0;
  int wake_[2] = {-1, -1};  // a byte here wakes the server thread

  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool released_ = false;
  bool stopping_ = false;
  bool client_gone_ = false;
  std::thread thread_;
};

// An HTTP/1.1 response head with status 200 and a Content-Length.
std::string ok_head(std::size_t length);

}  // namespace vh::test
