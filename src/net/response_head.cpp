#include "net/response_head.hpp"

#include <algorithm>
#include <charconv>

#include "base/ascii.hpp"

namespace vh::net {
namespace {

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

const std::string* ResponseHead::find(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

std::optional<std::string> ResponseHead::location() const {
  // libcurl, too, follows the first Location header and ignores an empty one.
  const std::string* value = find("location");
  if (value == nullptr || value->empty()) return std::nullopt;
  return *value;
}

bool HeadParser::take(std::string_view line) {
  if (line == "\r\n" || line == "\n") return true;
  if (line.substr(0, 5) == "HTTP/") {
    block_ = ResponseHead{};
    // "HTTP/1.1 404 Not Found": the reason is everything after the second space.
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second != std::string_view::npos)
      block_.reason = std::string(trim(line.substr(second + 1)));
    return false;
  }
  // A folded continuation line (leading white space) or a line without a colon is no field.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || line[0] == ' ' || line[0] == '\t') return false;
  const std::string_view name = trim(line.substr(0, colon));
  const std::string_view value = trim(line.substr(colon + 1));
  if (equals_ignoring_ascii_case(name, "content-length"))
    block_.content_length = parse_decimal(value);
  block_.headers.emplace_back(name, value);
  return false;
}

}  // namespace vh::net
