#include "lib/engine_commands.hpp"

namespace vh {

void spawn_download_file(host::Invoke& invoke) {
  invoke.responder.reject("not available");
}
void spawn_extract_file(host::Invoke& invoke) {
  invoke.responder.reject("not available");
}

}  // namespace vh
