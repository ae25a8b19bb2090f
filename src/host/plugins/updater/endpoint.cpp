/*
 * Prepares update endpoint addresses. It names the build's operating system and architecture,
 * fills the {{current_version}}, {{target}} and {{arch}} placeholders of a configured address, and
 * normalises a URL through libcurl's URL API. It also checks from the text alone that an address
 * uses https. The two unique_ptr aliases own libcurl's URL handles and the strings it returns, so
 * every early return frees them.
 */
#include "host/plugins/updater/endpoint.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace vh::host::updater {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Searching resumes after the inserted text, so text just put in is not scanned again for
    // `from`.
    at += to.size();
  }
}

Result<CurlUrl> parse_curl_url(std::string_view text) {
  CurlUrl url(curl_url());
  if (!url) return fail("URL parser error: out of memory");
  const CURLUcode code =
      curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) {
    return fail(std::string("URL parser error: ") + curl_url_strerror(code));
  }
  return url;
}

}  // namespace

// Chosen at compile time; a platform not listed here fails to build.
std::string_view build_target_os() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#else
#error "unknown target operating system"
#endif
}

std::string_view build_target_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
#error "unknown target architecture"
#endif
}

// For example "linux-x86_64" on a 64-bit x86 Linux build.
std::string build_platform_key() {
  return std::string(build_target_os()) + "-" + std::string(build_target_arch());
}

std::string percent_encode_version(std::string_view version) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes, DEL and '+' become %XX, so that '+' is not read as a space in a query. For
    // example "1.0.0+build" becomes "1.0.0%2Bbuild". Bytes from 0x80 up pass unchanged.
    if (byte < 0x20 || byte == 0x7F || c == '+') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string substitute_endpoint(std::string_view endpoint, std::string_view version,
                                std::string_view target, std::string_view arch) {
  const std::string encoded_version = percent_encode_version(version);
  std::string text(endpoint);
  // An address that went through URL parsing may carry its braces as %7B and %7D, so both the
  // encoded and the literal placeholder forms are replaced.
  replace_all(text, "%7B%7Bcurrent_version%7D%7D", encoded_version);
  replace_all(text, "%7B%7Btarget%7D%7D", target);
  replace_all(text, "%7B%7Barch%7D%7D", arch);
  replace_all(text, "{{current_version}}", encoded_version);
  replace_all(text, "{{target}}", target);
  replace_all(text, "{{arch}}", arch);
  return text;
}

Result<std::string> parse_url(std::string_view text) {
  auto url = parse_curl_url(text);
  if (!url) return url.failure();
  char* normalised = nullptr;
  // The result is the text libcurl rebuilds from the parsed parts, which can differ from the
  // input.
  const CURLUcode code = curl_url_get(url->get(), CURLUPART_URL, &normalised, 0);
  // Taken into ownership before the code is checked, so the string is released on both paths.
  CurlText owned(normalised);
  if (code != CURLUE_OK) return fail(std::string("URL parser error: ") + curl_url_strerror(code));
  return std::string(owned.get());
}

Status check_endpoint_is_secure(std::string_view endpoint) {
  // Read textually: the configured address may still hold "{{...}}" placeholders, which are not
  // valid in a URL until they are replaced.
  const std::size_t colon = endpoint.find(':');
  if (colon == std::string_view::npos || endpoint.substr(colon, 3) != "://") {
    return fail(kInsecureEndpoint);
  }
  std::string scheme(endpoint.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "https") return fail(kInsecureEndpoint);
  return {};
}

}  // namespace vh::host::updater
