#pragma once

#include <functional>
#include <string>

#include "app/app_state.hpp"
#include "app/config/records.hpp"
#include "base/result.hpp"

namespace vh::engine {

// Sends one "extract-progress" event; its failure ends the extraction with its text.
using ExtractProgressSink = std::function<Status(const ExtractProgress&)>;

// Unpacks the zstd-compressed tar archive at `archive_path` into `destination` entry by entry,
// then deletes the archive. Answers the success text or the error text.
Result<std::string> extract_file(AppState& state, const ExtractProgressSink& emit,
                                 const std::string& id, const std::string& archive_path,
                                 const std::string& destination);

}  // namespace vh::engine
