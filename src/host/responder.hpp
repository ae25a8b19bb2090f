#pragma once

#include <memory>
#include <string>

#include "base/json.hpp"

namespace vh::host {

// Where a call's answer goes: an envelope text {"ok":<value>} or {"err":<value>}. The sink may be
// called from any thread and takes care of reaching the main thread itself.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void send(std::string envelope) = 0;
};

// Answers one page call exactly once. Movable, so a long command can carry it to a worker; a
// call dropped without an answer is rejected, so the page never waits forever.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::shared_ptr<ReplySink> sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // Success with a JSON text that is already written (the program's own writers).
  void resolve_json_text(const std::string& json_text);
  void resolve(const Json& value);
  // Failure whose error value is the JSON string `message`.
  void reject(const std::string& message);
  void reject_json(const Json& value);

  bool answered() const { return sink_ == nullptr; }

 private:
  void send(std::string envelope);
  std::shared_ptr<ReplySink> sink_;
};

}  // namespace vh::host
