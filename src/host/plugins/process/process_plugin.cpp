#include "host/plugins/process/process_plugin.hpp"

#include <climits>

#include "host/app.hpp"
#include "host/args.hpp"
#include "platform/executable_path.hpp"
#include "platform/process.hpp"

namespace vh::host {
namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }

  bool handle(std::string_view command, Invoke& invoke) override {
    if (command == "exit") {
      auto code = take_arg(invoke.body, "exit", "code");
      if (!code) {
        invoke.responder.reject(code.error());
      } else if (!code->is_number_integer() || code->get<std::int64_t>() < INT_MIN ||
                 code->get<std::int64_t>() > INT_MAX) {
        invoke.responder.reject(
            invalid_args_message("exit", "code", invalid_type_message(code.value(), "i32")));
      } else {
        invoke.responder.resolve(nullptr);
        invoke.app->exit(code->get<int>());
      }
    } else if (command == "restart") {
      restart(invoke);
    } else {
      return false;
    }
    return true;
  }

 private:
  static void restart(Invoke& invoke) {
    auto program = platform::executable_path();
    if (!program) return invoke.responder.reject(program.error());
    if (auto started = platform::spawn_detached(program->string(), {}); !started) {
      return invoke.responder.reject(started.error());
    }
    invoke.responder.resolve(nullptr);
    invoke.app->exit(0);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() {
  return std::make_unique<ProcessPlugin>();
}

}  // namespace vh::host
