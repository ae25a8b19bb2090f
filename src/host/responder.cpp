/*
 * Sends a page call's one answer as an {"ok":...} or {"err":...} envelope through the reply sink.
 * The sink is released on the first send, so later answers are dropped, and a responder destroyed
 * or overwritten while still holding a sink rejects its call.
 */
#include "host/responder.hpp"

#include "host/json_text.hpp"

namespace vh::host {

namespace {
constexpr char kDroppedCall[] = "the command ended without answering the call";
}

Responder::Responder(std::shared_ptr<ReplySink> sink) : sink_(std::move(sink)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The call this responder still holds is rejected before it takes over the other responder's
    // sink.
    if (sink_) reject(kDroppedCall);
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) reject(kDroppedCall);
}

void Responder::resolve_json_text(const std::string& json_text) {
  send("{\"ok\":" + json_text + "}");
}

void Responder::resolve(const Json& value) {
  resolve_json_text(to_json_text(value));
}

void Responder::reject(const std::string& message) {
  reject_json(Json(message));
}

void Responder::reject_json(const Json& value) {
  send("{\"err\":" + to_json_text(value) + "}");
}

void Responder::send(std::string envelope) {
  // Only the first answer counts; the sink goes with it.
  auto sink = std::move(sink_);
  sink_.reset();
  if (sink) sink->send(std::move(envelope));
}

}  // namespace vh::host
