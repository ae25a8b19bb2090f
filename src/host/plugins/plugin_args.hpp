#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "host/args.hpp"
#include "host/invoke.hpp"

namespace vh::host::plugins {

// The JSON object of a call's arguments; an empty object for a bytes payload.
const Json& args_object(const InvokeBody& body);

// An optional member: nothing when absent or null.
std::optional<Json> optional_arg(const InvokeBody& body, std::string_view key);

// The resource number under `key`.
Result<std::uint32_t> take_rid_arg(const InvokeBody& body, std::string_view command,
                                   std::string_view key = "rid");

// A screen coordinate the page sent, truncated toward zero; nothing when it lies beyond what an
// int holds (no monitor is there, and converting it would be undefined).
std::optional<int> screen_coordinate(double value);

// Answers the call with `result`: its value, or its error text.
void answer(Invoke& invoke, const Result<Json>& result);

}  // namespace vh::host::plugins
