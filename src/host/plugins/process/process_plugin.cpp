/*
 * Registers "exit" and "restart". Both answer the page first and then ask the app to exit.
 */
#include "host/plugins/process/process_plugin.hpp"

#include "host/app.hpp"
#include "platform/executable_path.hpp"
#include "platform/process.hpp"

namespace vh::host {
namespace {

struct ExitArgs {
  std::int32_t code = 0;
  static auto fields() { return std::tuple{field("code", &ExitArgs::code)}; }
};

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }

  void register_commands(CommandSet& commands) override {
    commands.add<ExitArgs>("exit", RunOn::kMainThread, [](Invoke& call, ExitArgs& args) {
      // The call is resolved before the exit so the page gets its answer. The handler then returns
      // Answer::later because the responder is already used.
      call.responder.resolve(nullptr);
      call.app->exit(args.code);
      return Answer::later();
    });
    commands.add<NoArgs>("restart", RunOn::kMainThread, [](Invoke& call, NoArgs&) -> Answer {
      auto program = platform::executable_path();
      if (!program) return program.failure();
      // The new instance is started before anything is answered. If finding the executable or
      // spawning it fails, the call fails and the program keeps running.
      if (auto started = platform::spawn_detached(program->string(), {}); !started) return started;
      call.responder.resolve(nullptr);
      call.app->exit(0);
      return Answer::later();
    });
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() {
  return std::make_unique<ProcessPlugin>();
}

}  // namespace vh::host
