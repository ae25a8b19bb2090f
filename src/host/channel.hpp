#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "host/webview.hpp"

namespace vh::host {

// A stream of messages from the host to one call of the page. The page passes a channel as an
// argument value "__CHANNEL__:<callback id>".
class Channel {
 public:
  Channel(std::weak_ptr<Webview> webview, std::uint32_t callback_id);

  // Safe from any thread; false when the webview is gone.
  bool send(const Json& message) const;
  bool send_json_text(std::string json_text) const;
  // Bytes reach the page as a Uint8Array.
  bool send_bytes(const std::vector<std::uint8_t>& bytes) const;

  std::uint32_t id() const { return callback_id_; }

 private:
  std::weak_ptr<Webview> webview_;
  std::uint32_t callback_id_;
};

// A channel argument as the page sent it; the command opens it on the calling webview.
struct ChannelArg {
  std::uint32_t callback_id = 0;
};

// The argument reader for a channel: "invalid type: <found>, expected a channel" for a value
// that names none.
Result<ChannelArg> read_channel_arg(const Json& value);

}  // namespace vh::host
