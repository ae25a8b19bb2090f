#include "host/builder.hpp"

#include <cstdlib>

namespace vh::host {

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

void Builder::run(Context context, Desktop& desktop) {
  desktop.run(
      AppParts{std::move(context), std::move(setup_), std::move(plugins_), std::move(commands_)});
  // Not reached: the compiler does not take a virtual call's [[noreturn]] as a promise.
  std::abort();
}

}  // namespace vh::host
