/*
 * Helpers the plug-ins share for reading a call's arguments and for answering it.
 */
#include "host/plugins/plugin_args.hpp"

#include <limits>

namespace vh::host::plugins {

const Json& args_object(const InvokeBody& body) {
  // It is static, so the returned reference stays valid. A bytes body or a non-object JSON value
  // yields it, and lookups then simply miss.
  static const Json empty = Json::object();
  const Json* json = std::get_if<Json>(&body);
  return json != nullptr && json->is_object() ? *json : empty;
}

std::optional<Json> optional_arg(const InvokeBody& body, std::string_view key) {
  const Json& args = args_object(body);
  const auto it = args.find(key);
  // A null member counts as absent.
  if (it == args.end() || it->is_null()) return std::nullopt;
  return *it;
}

Result<std::uint32_t> take_rid_arg(const InvokeBody& body, std::string_view command,
                                   std::string_view key) {
  auto value = take_arg(body, command, key);
  if (!value) return value.failure();
  // Accepts the integers 0 to 4294967295. Negatives, larger values, fractions and non-numbers fail
  // with a message naming "u32".
  if (!value->is_number_integer() || value->get<std::int64_t>() < 0 ||
      value->get<std::int64_t>() > UINT32_MAX) {
    return fail(invalid_args_message(command, key, invalid_type_message(value.value(), "u32")));
  }
  return value->get<std::uint32_t>();
}

void answer(Invoke& invoke, const Result<Json>& result) {
  if (result) {
    invoke.responder.resolve(result.value());
  } else {
    invoke.responder.reject(result.error());
  }
}

std::optional<int> screen_coordinate(double value) {
  // Both bounds are exact doubles; NaN fails both tests.
  constexpr double kBelow = static_cast<double>(std::numeric_limits<int>::min()) - 1.0;
  constexpr double kAbove = static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
  // 2147483647.9 passes and truncates to 2147483647, while 2147483648.0 fails.
  if (!(value > kBelow && value < kAbove)) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace vh::host::plugins
