#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "base/result.hpp"

namespace vh::host::net {

// Set VARNHOLT_EXTRA_CA_FILE to a PEM file to trust its certificate authorities in addition to
// the system's (the tests' and the demo's own authority). Verification is never turned off.
inline constexpr char kExtraCaFileVariable[] = "VARNHOLT_EXTRA_CA_FILE";

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// A fresh easy handle (libcurl's global set-up done once, thread-safe) with certificate
// verification on and the extra authority file, if configured, trusted beside the system's.
Result<CurlEasy> make_curl_easy();

// Appends a header line to a list, keeping ownership in one place.
void append_header(CurlSlist& list, const std::string& line);

}  // namespace vh::host::net
