#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "net/transfer_error.hpp"

namespace vh::net {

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

// libcurl's failure of a transfer, before or after the final response's head arrived.
TransferError transfer_error(CURLcode code, const char* reason, bool after_head,
                             const std::string& url);

}  // namespace vh::net
