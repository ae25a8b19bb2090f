// The host library brings the real Responder. Until then these weak stand-ins keep the unit
// tests linkable; the linker prefers the host's definitions whenever they are present.

#include "host/responder.hpp"

namespace vh::host {

#define VH_WEAK __attribute__((weak))

VH_WEAK Responder::Responder(std::shared_ptr<ReplySink> sink) : sink_(std::move(sink)) {}

VH_WEAK Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) reject("call dropped without an answer");
    sink_ = std::move(other.sink_);
  }
  return *this;
}

VH_WEAK Responder::~Responder() {
  if (sink_) reject("call dropped without an answer");
}

VH_WEAK void Responder::resolve_json_text(const std::string& json_text) {
  send("{\"ok\":" + json_text + "}");
}

VH_WEAK void Responder::resolve(const Json& value) {
  send("{\"ok\":" + value.dump() + "}");
}

VH_WEAK void Responder::reject(const std::string& message) {
  send("{\"err\":" + Json(message).dump() + "}");
}

VH_WEAK void Responder::reject_json(const Json& value) {
  send("{\"err\":" + value.dump() + "}");
}

VH_WEAK void Responder::send(std::string envelope) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink->send(std::move(envelope));
}

#undef VH_WEAK

}  // namespace vh::host
