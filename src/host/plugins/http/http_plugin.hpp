#pragma once

#include <memory>

#include "host/plugin.hpp"

namespace vh::host {

// "http": requests made on the page's behalf (fetch, fetch_send, fetch_read_body, fetch_cancel),
// limited to the URL scope of the call's grants.
std::unique_ptr<Plugin> make_http_plugin();

}  // namespace vh::host
