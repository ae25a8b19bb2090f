#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "update/update.hpp"

namespace vh::update {

// The largest installer the updater takes in. The whole installer is held in memory until its
// signature is checked, so a hostile or broken service must not be able to grow it without end.
inline constexpr std::uint64_t kMaxUpdateBytes = 512ull * 1024 * 1024;

// Receives each progress message as a JSON text ({"event":"Started",...}).
using UpdateEventSink = std::function<void(const std::string& json_text)>;

std::string started_event_json(std::optional<std::uint64_t> content_length);
std::string progress_event_json(std::uint64_t chunk_length);
std::string finished_event_json();

std::string too_large_message(std::uint64_t limit);

// The call's headers come after the check's; its time-out, when given, replaces the check's.
RequestOptions merge_options(const RequestOptions& check, const RequestOptions& call);

// Downloads the installer into memory, reporting progress. Refuses a body over `max_bytes` as
// soon as its Content-Length announces it or the received count passes it.
Result<std::vector<std::uint8_t>> download_update(const Update& update,
                                                  const RequestOptions& call_options,
                                                  const UpdateEventSink& on_event,
                                                  std::uint64_t max_bytes = kMaxUpdateBytes);

}  // namespace vh::update
