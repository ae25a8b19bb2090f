#pragma once

// The argument binder: reads a call's JSON arguments into a typed struct and owns every text the
// page gets for a bad argument. A command declares its arguments once, as a struct with a field
// list:
//
//   struct SaveConfigArgs {
//     AppConfig config;
//     static auto fields() { return std::tuple{field("config", &SaveConfigArgs::config,
//                                                     read_config_arg)}; }
//   };
//
// Fields are read in the order listed; the first failure ends the reading. A field whose member
// is a std::optional, or that is listed with optional_field, may be absent or null; any other
// field must be present (null is then a value of the wrong type). Readers never throw: a value of
// the wrong kind is a failure text, never an exception from the JSON library.
//
// The texts, for a call of `cmd` whose argument `key` is bad:
//   "invalid args `key` for command `cmd`: " followed by
//     "command cmd missing required key key"                                  (absent)
//     "command cmd expected a value for key key but the IPC call used a bytes payload"
//     "invalid type: <found>, expected <expected>"                            (wrong kind)
// Inside a nested struct, an absent field is "missing field `key`" and kind errors are as above.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "host/invoke.hpp"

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

// "invalid args `<key>` for command `<command>`: command <command> missing required key <key>"
std::string missing_key_message(std::string_view command, std::string_view key);

// "missing field `<key>`": a field absent from a nested struct.
std::string missing_field_message(std::string_view key);

// Reads one kind of value; the failure text is the reason, without the key or the command.
template <typename T>
using ArgReaderFn = Result<T> (*)(const Json& value);

// The reader a field of type T uses unless its field names another.
template <typename T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
  static Result<std::string> read(const Json& value);  // "a string"
};
template <>
struct ArgReader<bool> {
  static Result<bool> read(const Json& value);  // "a boolean"
};
template <>
struct ArgReader<std::uint32_t> {
  static Result<std::uint32_t> read(const Json& value);  // "u32": resource ids, callback ids
};
template <>
struct ArgReader<std::uint64_t> {
  static Result<std::uint64_t> read(const Json& value);  // "u64"
};
template <>
struct ArgReader<std::int32_t> {
  static Result<std::int32_t> read(const Json& value);  // "i32"
};
template <>
struct ArgReader<double> {
  static Result<double> read(const Json& value);  // "f64": any JSON number
};
// Any JSON value, null included, left for the command to interpret.
template <>
struct ArgReader<Json> {
  static Result<Json> read(const Json& value);
};

template <typename T>
struct ArgReader<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& value) {
    if (!value.is_array()) return fail(invalid_type_message(value, "a sequence"));
    std::vector<T> items;
    items.reserve(value.size());
    for (const Json& element : value) {
      auto item = ArgReader<T>::read(element);
      if (!item) return item.failure();
      items.push_back(std::move(item.value()));
    }
    return items;
  }
};

// One argument: the key it is sent under, the member it fills and how its value is read.
template <typename Args, typename Member, typename Value>
struct ArgField {
  std::string_view key;
  Member Args::*member;
  ArgReaderFn<Value> read;
  bool required;
};

namespace detail {

template <typename T>
struct Unwrapped {
  using type = T;
  static constexpr bool kOptional = false;
};
template <typename T>
struct Unwrapped<std::optional<T>> {
  using type = T;
  static constexpr bool kOptional = true;
};

}  // namespace detail

// A field read by the reader of its type; required unless its member is a std::optional.
template <typename Args, typename Member>
constexpr auto field(std::string_view key, Member Args::*member) {
  using Value = typename detail::Unwrapped<Member>::type;
  return ArgField<Args, Member, Value>{key, member, &ArgReader<Value>::read,
                                       !detail::Unwrapped<Member>::kOptional};
}

// A field read by `read`; required unless its member is a std::optional.
template <typename Args, typename Member, typename Value>
constexpr auto field(std::string_view key, Member Args::*member, ArgReaderFn<Value> read) {
  return ArgField<Args, Member, Value>{key, member, read, !detail::Unwrapped<Member>::kOptional};
}

// A field that may be absent or null, keeping the member's default then.
template <typename Args, typename Member>
constexpr auto optional_field(std::string_view key, Member Args::*member) {
  auto declared = field(key, member);
  declared.required = false;
  return declared;
}

// A struct of arguments: its field list, and for a nested struct the name in "struct <name>".
template <typename T>
concept ArgStruct = requires {
  T::fields();
};

// For commands that read no argument.
struct NoArgs {
  static auto fields() { return std::tuple{}; }
};

namespace detail {

// Where a field's value is: the value, null for an absent optional field, or the failure text
// (already in its final form).
Result<const Json*> find_arg(const InvokeBody& body, std::string_view command, std::string_view key,
                             bool required);
Result<const Json*> find_member(const Json& object, std::string_view key, bool required);

// Reads `value` (null: absent and optional, the default stays) into its member. A top-level
// argument's failure names the key and the command; a nested field's is the reason alone.
template <typename Args, typename Field>
bool bind_field(Args& args, const Field& field, const Json* value,
                std::optional<std::string_view> command, std::optional<Failure>& failure) {
  if (value == nullptr) return true;
  auto read = field.read(*value);
  if (!read) {
    failure =
        command ? fail(invalid_args_message(*command, field.key, read.error())) : read.failure();
    return false;
  }
  args.*field.member = std::move(read.value());
  return true;
}

}  // namespace detail

// Reads the arguments of a call of `command` into an Args, or gives the text of the first bad
// argument.
template <ArgStruct Args>
Result<Args> bind_args(const InvokeBody& body, std::string_view command) {
  Args args{};
  std::optional<Failure> failure;
  const auto bind_one = [&](const auto& field) {
    auto value = detail::find_arg(body, command, field.key, field.required);
    if (!value) {
      failure = value.failure();
      return false;
    }
    return detail::bind_field(args, field, value.value(), command, failure);
  };
  std::apply([&](const auto&... fields) { (void)(bind_one(fields) && ...); }, Args::fields());
  if (failure) return *failure;
  return args;
}

// A nested struct: a JSON object whose members are read by the struct's field list.
template <ArgStruct T>
struct ArgReader<T> {
  static Result<T> read(const Json& value) {
    if (!value.is_object()) {
      return fail(invalid_type_message(value, std::string("struct ") + T::kName));
    }
    T out{};
    std::optional<Failure> failure;
    const auto bind_one = [&](const auto& field) {
      auto member = detail::find_member(value, field.key, field.required);
      if (!member) {
        failure = member.failure();
        return false;
      }
      return detail::bind_field(out, field, member.value(), std::nullopt, failure);
    };
    std::apply([&](const auto&... fields) { (void)(bind_one(fields) && ...); }, T::fields());
    if (failure) return *failure;
    return out;
  }
};

// The arguments of a command that names one resource of the page by its id.
struct RidArgs {
  std::uint32_t rid = 0;
  static auto fields() { return std::tuple{field("rid", &RidArgs::rid)}; }
};

}  // namespace vh::host
