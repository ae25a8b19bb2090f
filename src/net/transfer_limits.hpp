#pragma once

// How long a transfer waits on a server that does not answer. Zero sets no limit. A raised
// cancel ends a transfer within about a second in every stage, whatever these figures are.

#include <chrono>

namespace vh::net {

struct TransferLimits {
  // Name resolution, TCP connect and TLS handshake together, for each connection.
  std::chrono::milliseconds connect_timeout{0};
  // Nothing received, neither head nor body, for this long ends the transfer.
  std::chrono::milliseconds idle_timeout{0};
  // The whole transfer, redirects included.
  std::chrono::milliseconds total_timeout{0};
};

}  // namespace vh::net
