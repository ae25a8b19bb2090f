// Reading the save_config argument, already parsed. Object members come in ascending key order
// and each key once; messages carry no place.

#include <string>

#include "app/config/records_json.hpp"
#include "host/args.hpp"

namespace vh {
namespace {

// Anything that is not a JSON string fails with the host's type message, naming "a string" as the
// expected kind.
Result<std::string> read_string_value(const Json& value) {
  if (!value.is_string()) return fail(host::invalid_type_message(value, "a string"));
  return Result<std::string>(value.get<std::string>());
}

// With a count of 1 and "struct InstalledGame with 2 elements" as expected, the text is "invalid
// length 1, expected struct InstalledGame with 2 elements".
Failure invalid_length(std::size_t count, const std::string& expected) {
  return fail("invalid length " + std::to_string(count) + ", expected " + expected);
}

// A record of two fields, in its object form or its array form.
template <typename Record, typename ReadFirst, typename ReadSecond>
Result<Record> read_pair(const Json& value, const char* record_name, const char* first_key,
                         const char* second_key, ReadFirst read_first, ReadSecond read_second) {
  // The readers fill this one record in place, so each field keeps its default until its own
  // reader succeeds.
  Record record;
  if (value.is_object()) {
    bool seen_first = false;
    bool seen_second = false;
    // Keys other than the two are ignored. Because members come in ascending key order, the
    // failure reported is the first one in that order: for InstalledGame a bad "path" is reported
    // before a bad "uuid".
    for (const auto& [key, member] : value.items()) {
      if (key == first_key) {
        if (auto status = read_first(member, record); !status) return status.failure();
        seen_first = true;
      } else if (key == second_key) {
        if (auto status = read_second(member, record); !status) return status.failure();
        seen_second = true;
      }
    }
    // When both fields are missing, only the first one is named.
    if (!seen_first) return fail(std::string("missing field `") + first_key + "`");
    if (!seen_second) return fail(std::string("missing field `") + second_key + "`");
    return record;
  }
  if (value.is_array()) {
    const std::string too_few = std::string(record_name) + " with 2 elements";
    // Element reads and length checks alternate. A one-element array still has its first element
    // read, so a bad element is reported before the short length; ["a","b","c"] reads two elements
    // and then fails with "invalid length 3, expected fewer elements in array".
    if (value.empty()) return invalid_length(0, too_few);
    if (auto status = read_first(value[0], record); !status) return status.failure();
    if (value.size() == 1) return invalid_length(1, too_few);
    if (auto status = read_second(value[1], record); !status) return status.failure();
    if (value.size() > 2) return invalid_length(value.size(), "fewer elements in array");
    return record;
  }
  // Any other type, such as a number or null, fails with the type message naming record_name.
  return fail(host::invalid_type_message(value, record_name));
}

// `out` is assigned only on success; on a failure it keeps its previous text.
Status read_text_into(const Json& value, std::string& out) {
  auto text = read_string_value(value);
  if (!text) return text.failure();
  out = std::move(text.value());
  return {};
}

Result<InstalledGame> read_installed_game(const Json& value) {
  return read_pair<InstalledGame>(
      value, "struct InstalledGame", "uuid", "path",
      [](const Json& v, InstalledGame& game) { return read_text_into(v, game.uuid); },
      [](const Json& v, InstalledGame& game) { return read_text_into(v, game.path); });
}

// The games are appended to what `games` already holds. Reading stops at the first bad element,
// and the games read before it stay in the vector.
Status read_game_list(const Json& value, std::vector<InstalledGame>& games) {
  if (!value.is_array()) return fail(host::invalid_type_message(value, "a sequence"));
  games.reserve(value.size());
  for (const auto& element : value) {
    auto game = read_installed_game(element);
    if (!game) return game.failure();
    games.push_back(std::move(game.value()));
  }
  return {};
}

Result<AppConfig> read_app_config_value(const Json& value) {
  return read_pair<AppConfig>(
      value, "struct AppConfig", "default_install_path", "installed_games",
      [](const Json& v, AppConfig& config) {
        return read_text_into(v, config.default_install_path);
      },
      [](const Json& v, AppConfig& config) { return read_game_list(v, config.installed_games); });
}

}  // namespace

// Both entry points run the same reader, which chooses the object or the array form from the
// value's own type, so each one accepts either form.
Result<AppConfig> read_app_config_value_map(const Json& object) {
  return read_app_config_value(object);
}

Result<AppConfig> read_app_config_value_array(const Json& array) {
  return read_app_config_value(array);
}

}  // namespace vh
