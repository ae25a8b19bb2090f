#pragma once

#include <memory>

#include "host/plugin.hpp"

namespace vh::host {

// `event`, built into every application: listen {event, target?, handler} -> event id;
// unlisten {event, eventId}; emit {event, payload?}; emit_to {target, event, payload?}.
std::unique_ptr<Plugin> make_event_plugin();

}  // namespace vh::host
