#include "host/plugins/unsupported/unsupported_plugin.hpp"

namespace vh::host {
namespace {

class UnsupportedPlugin final : public Plugin {
 public:
  explicit UnsupportedPlugin(std::string name) : name_(std::move(name)) {}

  std::string_view name() const override { return name_; }

  bool handle(std::string_view command, Invoke& invoke) override {
    invoke.responder.reject(name_ + "." + std::string(command) +
                            " is not supported on this platform");
    return true;
  }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<Plugin> make_unsupported_plugin(std::string name) {
  return std::make_unique<UnsupportedPlugin>(std::move(name));
}

}  // namespace vh::host
