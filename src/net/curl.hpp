#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace vh::net {

// Set VARNHOLT_EXTRA_CA_FILE to a PEM file to trust its certificate authorities in addition to
// the system's (the tests' and the demo's own authority). Verification is never turned off.
inline constexpr char kExtraCaFileVariable[] = "VARNHOLT_EXTRA_CA_FILE";

#ifdef VH_TEST_BUILD
// Test builds only: VARNHOLT_TEST_CONNECT_TO, comma-separated "host:port:connect-host:connect-port"
// entries, sends connections for host:port to the other address while URLs, TLS names and
// certificate checks stay those of the original host (the tests' local services).
inline constexpr char kTestConnectToVariable[] = "VARNHOLT_TEST_CONNECT_TO";
#endif

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// One part of a parsed URL, or nothing when the URL has none.
std::optional<std::string> url_part(CURLU* url, CURLUPart part);

// A fresh easy handle (libcurl's global set-up done once, thread-safe) with certificate
// verification on and the extra authority file, if configured, trusted beside the system's.
Result<CurlEasy> make_curl_easy();

// Appends a header line to a list, keeping ownership in one place.
void append_header(CurlSlist& list, const std::string& line);

}  // namespace vh::net
