#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "app/app_state.hpp"
#include "base/json.hpp"
#include "host/app.hpp"
#include "host/invoke.hpp"
#include "host/responder.hpp"
#include "host_doubles.hpp"

namespace vh::test {

// One answer, parsed from its envelope.
struct Reply {
  bool ok = false;
  Json value;
};

// Just enough of an application for the command handler: the registry of running work and a
// task runtime.
class FakeApp : public StubApp<HeldTaskRuntime> {
 public:
  AppState app_state;
};

// A call of `command` with `args` (a JSON object, or bytes), answered into `sink`.
host::Invoke make_invoke(FakeApp& app, std::shared_ptr<RecordingSink> sink, std::string command,
                         host::InvokeBody args = Json::object());

// Runs the call as the host runs one of the program's own commands, from a table the program's
// commands registered into; false, leaving the call untouched, when its name is none of them.
bool run_program_command(host::Invoke& invoke);

// The only answer the sink holds; fails the test when there is not exactly one.
Reply single_reply(const RecordingSink& sink);

}  // namespace vh::test
