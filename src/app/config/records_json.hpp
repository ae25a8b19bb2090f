#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/config/records.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace vh {

// An event ready to send: its name and its payload's compact JSON text.
struct EventPayload {
  std::string event;
  std::string json;
};

// Compact form: the replies and event payloads.
std::string write_app_config(const AppConfig& config);
std::string write_active_download_list(const std::vector<ActiveDownload>& downloads);
EventPayload download_progress_to_json(std::string_view event, const DownloadProgress& progress);
EventPayload extract_progress_to_json(std::string_view event, const ExtractProgress& progress);

// Indented form, two spaces a level: config.json.
std::string write_app_config_pretty(const AppConfig& config);

// Reading config.json: messages end with " at line {line} column {column}".
Result<AppConfig> parse_app_config(std::string_view text);

// Reading the save_config argument, already parsed; messages carry no place.
Result<AppConfig> read_app_config_value_map(const Json& object);
Result<AppConfig> read_app_config_value_array(const Json& array);

}  // namespace vh
