/*
 * Carries messages from the host to one call of the page through a weakly held webview, and reads
 * channel arguments. A JSON value is written as text, and bytes are wrapped as base64 text under
 * the bytes key in a one-member object; both paths end in send_json_text, which delivers only
 * while the webview still exists.
 */
#include "host/channel.hpp"

#include <charconv>
#include <cstring>
#include <string_view>

#include "host/args.hpp"
#include "host/ipc_protocol.hpp"
#include "host/json_text.hpp"

namespace vh::host {

Channel::Channel(std::weak_ptr<Webview> webview, std::uint32_t callback_id)
    : webview_(std::move(webview)), callback_id_(callback_id) {}

bool Channel::send(const Json& message) const {
  return send_json_text(to_json_text(message));
}

bool Channel::send_json_text(std::string json_text) const {
  auto webview = webview_.lock();
  if (!webview) return false;
  webview->deliver(callback_id_, std::move(json_text));
  return true;
}

bool Channel::send_bytes(const std::vector<std::uint8_t>& bytes) const {
  std::string text = "{\"";
  text += ipc::kBytesKey;
  text += "\":\"";
  text += to_base64(bytes.data(), bytes.size());
  text += "\"}";
  return send_json_text(std::move(text));
}

// The string must be longer than the prefix, and the digits must fill the rest and fit a u32: the
// prefix then "12" gives id 12, while "12x", the prefix alone or a non-string gives the channel
// type error.
Result<ChannelArg> read_channel_arg(const Json& value) {
  const auto* text = value.get_ptr<const Json::string_t*>();
  const std::string_view prefix = ipc::kChannelPrefix;
  if (text != nullptr && text->size() > prefix.size() &&
      text->compare(0, prefix.size(), prefix) == 0) {
    const char* first = text->data() + prefix.size();
    const char* last = text->data() + text->size();
    std::uint32_t id = 0;
    auto [end, error] = std::from_chars(first, last, id);
    if (error == std::errc() && end == last) return ChannelArg{id};
  }
  return fail(invalid_type_message(value, "a channel"));
}

}  // namespace vh::host
