#pragma once

#include <memory>

#include "host/plugin.hpp"

namespace vh::host {

// Built into every application ahead of the added plug-ins.
// `event`: listen {event, target, handler} -> event id; unlisten {event, eventId};
//          emit {event, payload}; emit_to {target, event, payload}.
std::unique_ptr<Plugin> make_event_plugin();
// `resources`: close {rid}.
std::unique_ptr<Plugin> make_resources_plugin();

}  // namespace vh::host
