/*
 * Performs one HTTP GET through libcurl and streams the response. The header callback gathers each
 * header block. When the final block ends, it passes the status and Content-Length to the caller's
 * decide function, which may stop the transfer before any body arrives. Each body chunk then goes
 * to the sink. Transfer is the state both C callbacks share through libcurl's user pointer.
 * Because they must not throw into C, they record a Failure there and return 0 to abort the
 * transfer. http_get sets the options, runs the transfer and merges the recorded state with
 * libcurl's code into one result.
 */
#include "host/plugins/updater/http_get.hpp"

#include <cctype>
#include <charconv>

#include "host/net/curl.hpp"

namespace vh::host::updater {
namespace {

// ASCII lowercasing; the unsigned cast keeps tolower defined for bytes above 0x7F.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// CR and LF are stripped only at the end, since header lines arrive with their line ending.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits. "12abc", a sign or a value beyond 64 bits gives nullopt.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Everything the C callbacks share; they never throw and record failures here instead.
struct Transfer {
  CURL* handle = nullptr;
  const HeadDecision* decide = nullptr;
  const ChunkSink* on_chunk = nullptr;
  // Matches CURLOPT_FOLLOWLOCATION being on, so a redirect block is not taken as the final answer.
  bool follows_redirects = true;

  // The header block being received; a redirect or an interim response starts a new one.
  std::optional<std::uint64_t> block_content_length;
  bool block_has_location = false;

  std::optional<ResponseHead> head;
  // Set when decide declines the body, which marks the abort as a choice rather than an error.
  bool skip_body = false;
  std::optional<Failure> failure;  // set by a callback that stopped the transfer
};

// 1xx responses are interim. A redirect is passed over only when it has a Location and redirects
// are followed. So 302 with Location gives false, while 302 without one, or 200, gives true.
bool is_final_block(long status, bool has_location, bool follows_redirects) {
  if (status >= 100 && status < 200) return false;
  const bool redirect =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return !(redirect && has_location && follows_redirects);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  try {
    // A status line opens a new block, so the previous block's Content-Length and Location are
    // dropped.
    if (line.rfind("HTTP/", 0) == 0) {
      transfer.block_content_length.reset();
      transfer.block_has_location = false;
      return line.size();
    }
    const std::string_view content = trim(line);
    if (!content.empty()) {
      const std::size_t colon = content.find(':');
      if (colon != std::string_view::npos) {
        const std::string name = lower(trim(content.substr(0, colon)));
        const std::string_view value = trim(content.substr(colon + 1));
        // A later Content-Length overwrites an earlier one, and an unparseable one gives nullopt.
        if (name == "content-length") transfer.block_content_length = parse_decimal(value);
        if (name == "location") transfer.block_has_location = true;
      }
      return line.size();
    }
    // The blank line that ends a header block.
    long status = 0;
    // At the blank line libcurl reports the status of the block that has just ended.
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (!is_final_block(status, transfer.block_has_location, transfer.follows_redirects)) {
      return line.size();
    }
    transfer.head = ResponseHead{status, transfer.block_content_length};
    auto decision = (*transfer.decide)(*transfer.head);
    if (!decision) {
      transfer.failure = decision.failure();
      // Returning fewer bytes than given makes libcurl abort the transfer with a write error.
      return 0;
    }
    if (!decision.value()) {
      transfer.skip_body = true;
      // The body is not wanted. http_get sees skip_body and returns the head as a success, not an
      // error.
      return 0;
    }
    return line.size();
  } catch (const std::exception& error) {
    transfer.failure = fail(error.what());
    return 0;
  }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  try {
    // With skip_body set, any body data is refused, which ends the transfer.
    if (transfer.skip_body) return 0;
    auto accepted = (*transfer.on_chunk)(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length));
    if (!accepted) {
      transfer.failure = accepted.failure();
      return 0;
    }
    return length;
  } catch (const std::exception& error) {
    transfer.failure = fail(error.what());
    return 0;
  }
}

// `name` must be passed in lowercase; the keys are lowercased before the comparison.
bool names_header(const std::vector<std::pair<std::string, std::string>>& headers,
                  std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (lower(key) == name) return true;
  }
  return false;
}

}  // namespace

Result<ResponseHead> http_get(const HttpGet& request, const HeadDecision& decide,
                              const ChunkSink& on_chunk) {
  auto easy = net::make_curl_easy();
  if (!easy) return easy.failure();
  CURL* handle = easy->get();

  net::CurlSlist header_list;
  for (const auto& [name, value] : request.options.headers) {
    net::append_header(header_list, name + ": " + value);
  }
  // A caller-supplied Accept header wins; otherwise request.accept is sent.
  if (!names_header(request.options.headers, "accept")) {
    net::append_header(header_list, "Accept: " + request.accept);
  }

  Transfer transfer;
  transfer.handle = handle;
  transfer.decide = &decide;
  transfer.on_chunk = &on_chunk;

  // libcurl writes its detailed error text here during perform, so the buffer lives on this frame
  // for the whole call.
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never leaves https once the request started there.
  const bool secure = lower(request.url).rfind("https://", 0) == 0;
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  if (request.options.timeout_ms) {
    // The timeout bounds the whole transfer, body included.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(*request.options.timeout_ms));
  }
  if (request.options.proxy)
    curl_easy_setopt(handle, CURLOPT_PROXY, request.options.proxy->c_str());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(handle);
  // A callback failure comes first, because it caused the abort and libcurl's own code would only
  // report a write error.
  if (transfer.failure) return *transfer.failure;
  if (transfer.skip_body && transfer.head) return *transfer.head;
  if (code != CURLE_OK) {
    // The buffer can stay empty, in which case the generic text for the code is used.
    const std::string reason = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    // With a head already recorded, the failure happened after the headers, during the body.
    if (transfer.head) return fail("error reading response body: " + reason);
    return fail("error sending request for url (" + request.url + "): " + reason);
  }
  if (!transfer.head) {
    // A response without the blank line the callback waits for cannot happen over HTTP; keep
    // an answer for it all the same.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return ResponseHead{status, std::nullopt};
  }
  return *transfer.head;
}

}  // namespace vh::host::updater
