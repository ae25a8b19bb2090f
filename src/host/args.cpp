#include "host/args.hpp"

#include <charconv>
#include <string>

namespace vh::host {
namespace {

std::string float_text(double value) {
  char buffer[40];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "NaN";
  std::string text(buffer, end);
  // A float keeps a visible fraction so that it never reads like an integer.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
  }
  return "null";
}

std::string invalid_type_message(const Json& found, std::string_view expected) {
  std::string message = "invalid type: " + describe_json_value(found) + ", expected ";
  message.append(expected);
  return message;
}

std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason) {
  std::string message = "invalid args `";
  message.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return message;
}

Result<Json> take_arg(const InvokeBody& body, std::string_view command, std::string_view key) {
  const auto* json = std::get_if<Json>(&body);
  if (json == nullptr) {
    std::string reason = "command ";
    reason.append(command).append(" expected a value for key ").append(key);
    reason += " but the IPC call used a bytes payload";
    return fail(std::move(reason));
  }
  if (json->is_object()) {
    const auto found = json->find(key);
    if (found != json->end()) return Result<Json>(*found);
  }
  std::string reason = "command ";
  reason.append(command).append(" missing required key ").append(key);
  return fail(std::move(reason));
}

Result<std::string> take_string_arg(const InvokeBody& body, std::string_view command,
                                    std::string_view key) {
  auto value = take_arg(body, command, key);
  if (!value) return value.failure();
  if (!value->is_string()) return fail(invalid_type_message(value.value(), "a string"));
  return Result<std::string>(std::move(value.value().get_ref<std::string&>()));
}

}  // namespace vh::host
