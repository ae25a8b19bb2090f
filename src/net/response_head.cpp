#include "net/response_head.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vh::net {
namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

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
    if (same_name(key, name)) return &value;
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
  if (same_name(name, "content-length")) block_.content_length = parse_decimal(value);
  block_.headers.emplace_back(name, value);
  return false;
}

}  // namespace vh::net
