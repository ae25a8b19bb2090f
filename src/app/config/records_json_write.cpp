// The writers of the records: the compact form for the page, the indented form for config.json.

#include <string>

#include "app/config/json_writer.hpp"
#include "app/config/records_json.hpp"

namespace vh {
namespace {

// Every status other than Extracting is written as "Downloading".
const char* status_name(DownloadStatus status) {
  return status == DownloadStatus::Extracting ? "Extracting" : "Downloading";
}

void write_installed_game(JsonWriter& out, const InstalledGame& game) {
  out.raw("{").key("uuid").string(game.uuid).raw(",").key("path").string(game.path).raw("}");
}

void write_active_download(JsonWriter& out, const ActiveDownload& download) {
  out.raw("{").key("id").string(download.id);
  out.raw(",").key("status").string(status_name(download.status));
  out.raw(",").key("downloaded").u64(download.downloaded);
  out.raw(",").key("total").u64(download.total);
  // downloaded and total are written as 64-bit integers, percentage as a float.
  out.raw(",").key("percentage").f32(download.percentage);
  out.raw("}");
}

}  // namespace

std::string write_app_config(const AppConfig& config) {
  JsonWriter out;
  out.raw("{").key("default_install_path").string(config.default_install_path);
  out.raw(",").key("installed_games").raw("[");
  // The flag puts a comma before every game but the first, so two games come out as [{...},{...}].
  bool first = true;
  for (const auto& game : config.installed_games) {
    if (!first) out.raw(",");
    first = false;
    write_installed_game(out, game);
  }
  out.raw("]}");
  return out.take();
}

std::string write_app_config_pretty(const AppConfig& config) {
  JsonWriter out;
  out.raw("{\n  \"default_install_path\": ").string(config.default_install_path);
  out.raw(",\n  \"installed_games\": ");
  // An empty list stays on the key's line as "installed_games": [] rather than an opened bracket
  // followed by a blank line.
  if (config.installed_games.empty()) {
    out.raw("[]");
  } else {
    out.raw("[");
    bool first = true;
    for (const auto& game : config.installed_games) {
      // Each game opens on a new line indented four spaces, with its members at six; from the
      // second game on, the comma follows the previous game's closing brace.
      out.raw(first ? "\n    {\n      \"uuid\": " : ",\n    {\n      \"uuid\": ").string(game.uuid);
      out.raw(",\n      \"path\": ").string(game.path).raw("\n    }");
      first = false;
    }
    // The closing bracket goes on its own line at two spaces, and the outer brace at column zero.
    out.raw("\n  ]");
  }
  out.raw("\n}");
  return out.take();
}

std::string write_active_download_list(const std::vector<ActiveDownload>& downloads) {
  JsonWriter out;
  out.raw("[");
  bool first = true;
  for (const auto& download : downloads) {
    if (!first) out.raw(",");
    first = false;
    write_active_download(out, download);
  }
  out.raw("]");
  return out.take();
}

// The payload pairs the event name with an object holding id, downloaded and total, in that order.
EventPayload download_progress_to_json(std::string_view event, const DownloadProgress& progress) {
  JsonWriter out;
  out.raw("{").key("id").string(progress.id);
  out.raw(",").key("downloaded").u64(progress.downloaded);
  out.raw(",").key("total").u64(progress.total).raw("}");
  return EventPayload{std::string(event), out.take()};
}

// Like the download event, but carrying the file being extracted and a float percentage instead of
// byte counts.
EventPayload extract_progress_to_json(std::string_view event, const ExtractProgress& progress) {
  JsonWriter out;
  out.raw("{").key("id").string(progress.id);
  out.raw(",").key("current_file").string(progress.current_file);
  out.raw(",").key("percentage").f32(progress.percentage).raw("}");
  return EventPayload{std::string(event), out.take()};
}

}  // namespace vh
