// The config.json reader. A configuration it reads must be written back, in the indented form the
// store saves, into text that reads as the same configuration.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/config/records.hpp"
#include "app/config/records_json.hpp"

namespace {

bool same(const vh::AppConfig& a, const vh::AppConfig& b) {
  if (a.default_install_path != b.default_install_path) return false;
  if (a.installed_games.size() != b.installed_games.size()) return false;
  for (std::size_t i = 0; i < a.installed_games.size(); ++i) {
    if (a.installed_games[i].uuid != b.installed_games[i].uuid ||
        a.installed_games[i].path != b.installed_games[i].path) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = vh::parse_app_config(text);
  if (!config) return 0;
  const std::string written = vh::write_app_config_pretty(config.value());
  const auto again = vh::parse_app_config(written);
  if (!again || !same(again.value(), config.value())) __builtin_trap();
  return 0;
}
