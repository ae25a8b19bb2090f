#include "net/curl.hpp"

#include <cstdlib>
#include <mutex>
#include <string>

#include "net/client_variables.hpp"

namespace vh::net {

#ifdef VH_TEST_BUILD
namespace {

// The port map of VARNHOLT_TEST_CONNECT_TO, read once. libcurl keeps only a pointer to the list,
// so it lives as long as the process (which ends with _exit, never unwinding under a transfer).
const curl_slist* test_connect_to() {
  static const curl_slist* const list = [] {
    curl_slist* built = nullptr;
    const char* value = std::getenv(kTestConnectToVariable);
    std::string entries = value != nullptr ? value : "";
    std::size_t start = 0;
    while (start <= entries.size()) {
      std::size_t end = entries.find(',', start);
      if (end == std::string::npos) end = entries.size();
      const std::string entry = entries.substr(start, end - start);
      if (!entry.empty()) {
        curl_slist* grown = curl_slist_append(built, entry.c_str());
        if (grown != nullptr) built = grown;
      }
      start = end + 1;
    }
    return built;
  }();
  return list;
}

}  // namespace
#endif

Result<CurlEasy> make_curl_easy() {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CurlEasy handle(curl_easy_init());
  if (!handle) return fail("failed to create an HTTP client");
  curl_easy_setopt(handle.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  // Signals would interrupt other threads' work; name resolution runs in threads instead.
  curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  if (const char* extra = std::getenv(kExtraCaFileVariable); extra != nullptr && *extra != '\0') {
    // With OpenSSL the file and the system's certificate folder are both trusted.
    curl_easy_setopt(handle.get(), CURLOPT_CAINFO, extra);
    curl_easy_setopt(handle.get(), CURLOPT_CAPATH, "/etc/ssl/certs");
  }
#ifdef VH_TEST_BUILD
  if (const curl_slist* connect_to = test_connect_to(); connect_to != nullptr) {
    curl_easy_setopt(handle.get(), CURLOPT_CONNECT_TO, connect_to);
  }
#endif
  return handle;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
  };
  char* raw = nullptr;
  const CURLUcode code = curl_url_get(url, part, &raw, 0);
  const std::unique_ptr<char, CurlTextDeleter> owned(raw);
  if (code != CURLUE_OK || !owned) return std::nullopt;
  return std::string(owned.get());
}

void append_header(CurlSlist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown != nullptr) {
    // The grown list starts with the old entries: one owner for all of them.
    static_cast<void>(list.release());
    list.reset(grown);
  }
}

}  // namespace vh::net
