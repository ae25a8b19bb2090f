/*
 * Turns JSON call arguments into C++ values and builds the error texts for wrong or missing ones.
 * Each ArgReader specialisation accepts one JSON kind and reports anything else through
 * invalid_type_message, which names the value it found with describe_json_value. find_arg and
 * find_member locate a key first and decide how missing and null keys are treated. Integers pass
 * through integer_of, so signed and unsigned storage are read alike.
 */
#include "host/args.hpp"

#include <charconv>
#include <limits>
#include <string>

namespace vh::host {
namespace {

std::string float_text(double value) {
  char buffer[40];
  // Writes the shortest text that reads back to the same value; forty characters are more than any
  // double needs.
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
    // Only quotes and backslashes are escaped; other characters, control characters included, pass
    // through unchanged.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A JSON integer as a sign and a magnitude; nothing for any other kind. nlohmann keeps
// non-negative numbers it parses as unsigned and those built from C++ ints as signed, and its
// signed pointer also answers for unsigned values, so the unsigned test comes first.
struct Integer {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

std::optional<Integer> integer_of(const Json& value) {
  if (const auto* u = value.get_ptr<const Json::number_unsigned_t*>()) return Integer{false, *u};
  if (const auto* i = value.get_ptr<const Json::number_integer_t*>()) {
    if (*i >= 0) return Integer{false, static_cast<std::uint64_t>(*i)};
    // The magnitude of the most negative value does not fit in int64, so negate in unsigned.
    return Integer{true, 0 - static_cast<std::uint64_t>(*i)};
  }
  return std::nullopt;
}

}  // namespace

std::string describe_json_value(const Json& value) {
  if (const auto* b = value.get_ptr<const Json::boolean_t*>()) {
    return *b ? "boolean `true`" : "boolean `false`";
  }
  // The unsigned test comes first: nlohmann's signed pointer also answers for unsigned values.
  if (const auto* u = value.get_ptr<const Json::number_unsigned_t*>()) {
    return "integer `" + std::to_string(*u) + "`";
  }
  if (const auto* i = value.get_ptr<const Json::number_integer_t*>()) {
    return "integer `" + std::to_string(*i) + "`";
  }
  if (const auto* f = value.get_ptr<const Json::number_float_t*>()) {
    return "floating point `" + float_text(*f) + "`";
  }
  if (const auto* s = value.get_ptr<const Json::string_t*>()) return "string " + quoted(*s);
  if (value.is_array()) return "sequence";
  if (value.is_object()) return "map";
  if (value.is_binary()) return "byte array";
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

std::string missing_key_message(std::string_view command, std::string_view key) {
  std::string reason = "command ";
  reason.append(command).append(" missing required key ").append(key);
  // For command "open" and key "path" this reads: invalid args `path` for command `open`: command
  // open missing required key path.
  return invalid_args_message(command, key, reason);
}

std::string missing_field_message(std::string_view key) {
  std::string message = "missing field `";
  message.append(key).append("`");
  return message;
}

Result<std::string> ArgReader<std::string>::read(const Json& value) {
  if (const auto* text = value.get_ptr<const Json::string_t*>()) return *text;
  return fail(invalid_type_message(value, "a string"));
}

Result<bool> ArgReader<bool>::read(const Json& value) {
  if (const auto* flag = value.get_ptr<const Json::boolean_t*>()) return *flag;
  return fail(invalid_type_message(value, "a boolean"));
}

Result<std::uint32_t> ArgReader<std::uint32_t>::read(const Json& value) {
  const auto number = integer_of(value);
  if (!number || number->negative ||
      number->magnitude > std::numeric_limits<std::uint32_t>::max()) {
    return fail(invalid_type_message(value, "u32"));
  }
  return static_cast<std::uint32_t>(number->magnitude);
}

Result<std::uint64_t> ArgReader<std::uint64_t>::read(const Json& value) {
  const auto number = integer_of(value);
  // Every non-negative integer fits, so only the sign is checked.
  if (!number || number->negative) return fail(invalid_type_message(value, "u64"));
  return number->magnitude;
}

Result<std::int32_t> ArgReader<std::int32_t>::read(const Json& value) {
  const auto number = integer_of(value);
  constexpr std::uint64_t kMostPositive = std::numeric_limits<std::int32_t>::max();
  // The bound allows one more for negatives: 2147483648 is refused and -2147483648 accepted.
  if (!number || number->magnitude > kMostPositive + (number->negative ? 1 : 0)) {
    return fail(invalid_type_message(value, "i32"));
  }
  const auto magnitude = static_cast<std::int64_t>(number->magnitude);
  // Negating in int64 keeps -2147483648 representable before it narrows to int32.
  return static_cast<std::int32_t>(number->negative ? -magnitude : magnitude);
}

Result<double> ArgReader<double>::read(const Json& value) {
  if (const auto* f = value.get_ptr<const Json::number_float_t*>()) return *f;
  // Integers are accepted as well; those above 2^53 may round to the nearest double.
  if (const auto* u = value.get_ptr<const Json::number_unsigned_t*>()) {
    return static_cast<double>(*u);
  }
  if (const auto* i = value.get_ptr<const Json::number_integer_t*>()) {
    return static_cast<double>(*i);
  }
  return fail(invalid_type_message(value, "f64"));
}

// Returns a copy of the whole value, whatever its kind, so this reader never fails.
Result<Json> ArgReader<Json>::read(const Json& value) {
  return value;
}

namespace detail {

Result<const Json*> find_arg(const InvokeBody& body, std::string_view command, std::string_view key,
                             bool required) {
  const auto* json = std::get_if<Json>(&body);
  if (json == nullptr) {
    std::string reason = "command ";
    reason.append(command).append(" expected a value for key ").append(key);
    reason += " but the IPC call used a bytes payload";
    return fail(invalid_args_message(command, key, reason));
  }
  // A body that is not an object has no keys, so every key is reported as missing or absent.
  if (json->is_object()) {
    const auto found = json->find(key);
    // An optional key holding null counts as absent and yields null. A required key holding null
    // returns the null value itself, so its reader then reports the wrong type.
    if (found != json->end() && (required || !found->is_null())) return &*found;
  }
  if (!required) return static_cast<const Json*>(nullptr);
  return fail(missing_key_message(command, key));
}

Result<const Json*> find_member(const Json& object, std::string_view key, bool required) {
  const auto found = object.find(key);
  // Follows the same null rule as find_arg, but its errors name only the field, which suits
  // members inside a nested object.
  if (found != object.end() && (required || !found->is_null())) return &*found;
  if (!required) return static_cast<const Json*>(nullptr);
  return fail(missing_field_message(key));
}

}  // namespace detail

}  // namespace vh::host
