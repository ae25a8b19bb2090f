#pragma once

// How long a download waits on a server that does not answer. A raised cancel flag ends a
// transfer within about a second in every stage, whatever these figures are.

#include <chrono>

namespace vh::engine {

struct TransferLimits {
  // Name resolution, TCP connect and TLS handshake together.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Nothing received, neither head nor body, for this long ends the transfer.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
};

}  // namespace vh::engine
