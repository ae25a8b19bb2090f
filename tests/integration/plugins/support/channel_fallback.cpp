// The host library brings the real Channel. Until it is there, this stand-in, written to the wire
// format of host/ipc_protocol.hpp, keeps the suite linkable; it vanishes by itself once the real
// one exists (delete this file then).

#if !__has_include("host/channel.cpp")

#include <string_view>

#include "host/channel.hpp"
#include "host/ipc_protocol.hpp"

namespace vh::host {
namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

}  // namespace

Channel::Channel(std::weak_ptr<Webview> webview, std::uint32_t callback_id)
    : webview_(std::move(webview)), callback_id_(callback_id) {}

std::optional<Channel> Channel::from_arg(const Json& value, std::weak_ptr<Webview> webview) {
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = value.get_ref<const std::string&>();
  const std::string_view prefix = ipc::kChannelPrefix;
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::uint32_t id = 0;
  for (char c : text.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return Channel(std::move(webview), id);
}

bool Channel::send(const Json& message) const {
  return send_json_text(message.dump());
}

bool Channel::send_json_text(std::string json_text) const {
  auto webview = webview_.lock();
  if (!webview) return false;
  webview->deliver(callback_id_, std::move(json_text));
  return true;
}

bool Channel::send_bytes(const std::vector<std::uint8_t>& bytes) const {
  return send(Json{{ipc::kBytesKey, base64(bytes)}});
}

}  // namespace vh::host

#endif
