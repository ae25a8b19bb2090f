#include "host/net/curl.hpp"

#include <cstdlib>
#include <mutex>

namespace vh::host::net {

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
  return handle;
}

void append_header(CurlSlist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown != nullptr) {
    list.release();
    list.reset(grown);
  }
}

}  // namespace vh::host::net
