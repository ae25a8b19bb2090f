#include "host/channel.hpp"

#include <charconv>
#include <cstring>
#include <string_view>

#include "host/ipc_protocol.hpp"
#include "host/json_text.hpp"

namespace vh::host {

Channel::Channel(std::weak_ptr<Webview> webview, std::uint32_t callback_id)
    : webview_(std::move(webview)), callback_id_(callback_id) {}

std::optional<Channel> Channel::from_arg(const Json& value, std::weak_ptr<Webview> webview) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  const std::string_view prefix = ipc::kChannelPrefix;
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  const char* first = text.data() + prefix.size();
  const char* last = text.data() + text.size();
  std::uint32_t id = 0;
  auto [end, error] = std::from_chars(first, last, id);
  if (error != std::errc() || end != last) return std::nullopt;
  return Channel(std::move(webview), id);
}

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

}  // namespace vh::host
