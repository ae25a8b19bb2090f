#include "update/update.hpp"

namespace vh::update {
namespace {

std::string dump(const Json& value) {
  // Strings read from JSON are valid UTF-8; replacing keeps a stray byte from stopping a reply.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string optional_text(const std::optional<std::string>& text) {
  return text ? dump(Json(*text)) : "null";
}

}  // namespace

std::string updater_user_agent(const SemVer& running_version) {
  return "varnholt-updater/" + running_version.to_string();
}

std::string update_info_json(std::uint32_t rid, const Update& update) {
  std::string out = "{\"rid\":" + std::to_string(rid);
  out += ",\"currentVersion\":" + dump(Json(update.current_version.to_string()));
  out += ",\"version\":" + dump(Json(update.version.to_string()));
  out += ",\"date\":" + optional_text(update.date
                                          ? std::optional<std::string>(format_rfc3339(*update.date))
                                          : std::nullopt);
  out += ",\"body\":" + optional_text(update.body);
  // nlohmann keeps object members sorted by key, which is the order the reply promises.
  out += ",\"rawJson\":" + dump(update.raw_json);
  out += '}';
  return out;
}

}  // namespace vh::update
