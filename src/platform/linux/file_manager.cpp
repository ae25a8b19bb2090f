#include "platform/file_manager.hpp"

#include "platform/process.hpp"

namespace vh::platform {

Status open_in_file_manager(const std::string& path) {
  // A relative path is anchored so that it can never be taken for an option or an address
  // (xdg-open opens "https://…" in a browser and treats "--…" as a switch).
  if (!path.empty() && path.front() != '/') return spawn_detached("xdg-open", {"./" + path});
  return spawn_detached("xdg-open", {path});
}

}  // namespace vh::platform
