/*
 * Builds and checks the update service's address: it names the build target, fills an endpoint's
 * placeholders with the percent-encoded version and target words, normalises an address through
 * the URL parser, and checks the scheme.
 */
#include "update/endpoint.hpp"

#include "base/ascii.hpp"
#include "base/hex.hpp"
#include "net/url.hpp"

namespace vh::update {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // scanned again; replacing "a" with "aa" in "aa" gives "aaaa".
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

// An unknown platform stops the build with #error, so every build returns one fixed word.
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

std::string build_platform_key() {
  return std::string(build_target_os()) + "-" + std::string(build_target_arch());
}

std::string percent_encode_version(std::string_view version) {
  std::string out;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    // Only these bytes are escaped; spaces and non-ASCII bytes pass through unchanged, so "1.0+b"
    // becomes "1.0%2Bb".
    if (byte < 0x20 || byte == 0x7F || c == '+') {
      out += '%';
      append_hex_byte(out, byte, HexCase::Upper);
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
  // %7B and %7D are the percent forms of { and }, so an endpoint whose braces were already escaped
  // is filled the same way.
  replace_all(text, "%7B%7Bcurrent_version%7D%7D", encoded_version);
  replace_all(text, "%7B%7Btarget%7D%7D", target);
  replace_all(text, "%7B%7Barch%7D%7D", arch);
  replace_all(text, "{{current_version}}", encoded_version);
  replace_all(text, "{{target}}", target);
  replace_all(text, "{{arch}}", arch);
  return text;
}

Result<std::string> parse_url(std::string_view text) {
  auto url = net::Url::parse(text);
  if (!url) return url.failure();
  return url->text();
}

Status check_endpoint_is_secure(std::string_view endpoint) {
  // Read textually: the configured address may still hold "{{...}}" placeholders, which are not
  // valid in a URL until they are replaced.
  const std::size_t colon = endpoint.find(':');
  if (colon == std::string_view::npos || endpoint.substr(colon, 3) != "://") {
    return fail(kInsecureEndpoint);
  }
  if (ascii_lower(endpoint.substr(0, colon)) != "https") return fail(kInsecureEndpoint);
  return {};
}

}  // namespace vh::update
