#pragma once

#include <functional>
#include <string>
#include <string_view>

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

// The text of an archive path as shown to the page: invalid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(const std::string& bytes);
// The same into `text`, whose room is reused.
void lossy_utf8_into(std::string_view bytes, std::string& text);

}  // namespace vh::engine
