#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "host/invoke.hpp"
#include "host/json.hpp"

namespace vh::host {

// How a value found in the place of an expected one is named in invalid-type messages:
// "null", "boolean `true`", "integer `-3`", "floating point `1.5`", "string \"x\"", "sequence",
// "map".
std::string describe_json_value(const Json& value);

// "invalid type: <found>, expected <expected>"
std::string invalid_type_message(const Json& found, std::string_view expected);

// "invalid args `<key>` for command `<command>`: <reason>"
std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason);

// The value under `key` of the call's JSON arguments, or the framework's argument error:
// a missing key, or a call that carried a bytes payload. `command` is the name used in the text.
Result<Json> take_arg(const InvokeBody& body, std::string_view command, std::string_view key);

// take_arg for a value that must be a JSON string.
Result<std::string> take_string_arg(const InvokeBody& body, std::string_view command,
                                    std::string_view key);

}  // namespace vh::host
