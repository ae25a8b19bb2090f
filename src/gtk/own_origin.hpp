#pragma once

#include <string_view>

#include "host/ipc_protocol.hpp"

namespace vh::host::gtk {

// Whether `uri` lies under the program's own origin (and not on, say, "localhost.example").
inline bool is_own_origin(std::string_view uri) {
  const std::string_view origin = ipc::kOrigin;
  return uri.substr(0, origin.size()) == origin &&
         (uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
          uri[origin.size()] == '#');
}

}  // namespace vh::host::gtk
