#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vh::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One response's head.
struct ResponseHead {
  long status = 0;
  std::string reason;  // the status line's reason phrase; empty when it has none (HTTP/2)
  HeaderList headers;  // in arrival order, names and values trimmed
  // The Content-Length header when it is a decimal number (the last one counts).
  std::optional<std::uint64_t> content_length;
  // The body's length as libcurl frames it: none when it is chunked or not announced.
  std::optional<std::uint64_t> body_length;
  std::string url;  // the address this response answers

  // The first header of that name, in any case.
  const std::string* find(std::string_view name) const;
  // The Location header, when one with a value is there.
  std::optional<std::string> location() const;
};

// Reads header lines one at a time, as libcurl hands them over (line end included). A status
// line starts a new block: an interim answer or a redirect is followed by the next one.
class HeadParser {
 public:
  // True when the line is the empty one that ends a block.
  bool take(std::string_view line);
  // The block being read (its status is left to the caller: libcurl's reading of it).
  const ResponseHead& block() const { return block_; }

 private:
  ResponseHead block_;
};

}  // namespace vh::net
