// The host library brings the real Responder. Until it is there, these stand-ins keep the unit
// tests linkable; they vanish by themselves once the real one exists (delete this file then).

#if !__has_include("host/responder.cpp")

#include "host/responder.hpp"

namespace vh::host {

Responder::Responder(std::shared_ptr<ReplySink> sink) : sink_(std::move(sink)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) reject("call dropped without an answer");
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) reject("call dropped without an answer");
}

void Responder::resolve_json_text(const std::string& json_text) {
  send("{\"ok\":" + json_text + "}");
}

void Responder::resolve(const Json& value) {
  send("{\"ok\":" + value.dump() + "}");
}

void Responder::reject(const std::string& message) {
  send("{\"err\":" + Json(message).dump() + "}");
}

void Responder::reject_json(const Json& value) {
  send("{\"err\":" + value.dump() + "}");
}

void Responder::send(std::string envelope) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink->send(std::move(envelope));
}

}  // namespace vh::host

#endif
