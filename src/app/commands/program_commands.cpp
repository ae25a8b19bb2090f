#include "app/commands/program_commands.hpp"

#include <string>

#include "app/app_state.hpp"
#include "app/commands/folder_commands.hpp"
#include "app/config/config_store.hpp"
#include "app/config/records_json.hpp"
#include "app/engine/download.hpp"
#include "app/engine/extract.hpp"
#include "host/app.hpp"

namespace vh {
namespace {

using host::Answer;
using host::field;
using host::Invoke;
using host::NoArgs;
using host::RunOn;

// The `config` argument: an AppConfig in its object or its array form.
Result<AppConfig> read_config_arg(const Json& value) {
  if (value.is_object()) return read_app_config_value_map(value);
  if (value.is_array()) return read_app_config_value_array(value);
  return fail(host::invalid_type_message(value, "struct AppConfig"));
}

struct SaveConfigArgs {
  AppConfig config;
  static auto fields() {
    return std::tuple{field("config", &SaveConfigArgs::config, read_config_arg)};
  }
};

struct CancelActionArgs {
  std::string id;
  static auto fields() { return std::tuple{field("id", &CancelActionArgs::id)}; }
};

struct PathArgs {
  std::string path;
  static auto fields() { return std::tuple{field("path", &PathArgs::path)}; }
};

struct DownloadFileArgs {
  std::string id;
  std::string url;
  std::string path;
  static auto fields() {
    return std::tuple{field("id", &DownloadFileArgs::id), field("url", &DownloadFileArgs::url),
                      field("path", &DownloadFileArgs::path)};
  }
};

struct ExtractFileArgs {
  std::string id;
  std::string zip_path;
  std::string dest_path;
  static auto fields() {
    return std::tuple{field("id", &ExtractFileArgs::id),
                      field("zipPath", &ExtractFileArgs::zip_path),
                      field("destPath", &ExtractFileArgs::dest_path)};
  }
};

// A JSON text written by the program's own writers, or the error text.
template <typename T, typename Write>
Answer written(const Result<T>& result, Write write) {
  if (!result) return result.failure();
  return Answer::json_text(write(result.value()));
}

// The engine's answer: its text as a JSON string, or the error text.
Answer text_answer(const Result<std::string>& result) {
  if (!result) return result.failure();
  return Json(result.value());
}

Answer download_file(AppState& state, Invoke& call, DownloadFileArgs& args) {
  host::App* app = call.app;
  const engine::DownloadProgressSink emit = [app](const DownloadProgress& progress) {
    const EventPayload event = download_progress_to_json("download-progress", progress);
    return app->events().emit(event.event, event.json);
  };
  return text_answer(engine::download_file(state, emit, args.id, args.url, args.path));
}

Answer extract_file(AppState& state, Invoke& call, ExtractFileArgs& args) {
  host::App* app = call.app;
  const engine::ExtractProgressSink emit = [app](const ExtractProgress& progress) {
    const EventPayload event = extract_progress_to_json("extract-progress", progress);
    return app->events().emit(event.event, event.json);
  };
  return text_answer(engine::extract_file(state, emit, args.id, args.zip_path, args.dest_path));
}

}  // namespace

void add_program_commands(host::CommandSet& commands, AppState& state) {
  commands.add<NoArgs>("get_config", RunOn::kMainThread,
                       [](Invoke&, NoArgs&) { return written(get_config(), write_app_config); });
  commands.add<SaveConfigArgs>(
      "save_config", RunOn::kMainThread,
      [](Invoke&, SaveConfigArgs& args) { return Answer(save_config(args.config)); });
  // Both run for as long as their work takes, so the whole call goes to a worker unread.
  commands.add<ExtractFileArgs>(
      "extract_file", RunOn::kWorker,
      [&state](Invoke& call, ExtractFileArgs& args) { return extract_file(state, call, args); });
  commands.add<DownloadFileArgs>(
      "download_file", RunOn::kWorker,
      [&state](Invoke& call, DownloadFileArgs& args) { return download_file(state, call, args); });
  commands.add<CancelActionArgs>(
      "cancel_action", RunOn::kMainThread,
      [&state](Invoke&, CancelActionArgs& args) { return Answer(cancel_action(state, args.id)); });
  commands.add<PathArgs>("open_directory", RunOn::kMainThread,
                         [](Invoke&, PathArgs& args) { return Answer(open_directory(args.path)); });
  // A game of tens of thousands of files takes long to remove; the window must not wait for it.
  commands.add<PathArgs>("delete_directory", RunOn::kWorker, [](Invoke&, PathArgs& args) {
    return Answer(delete_directory(args.path));
  });
  // Written after the lock is gone, so the engine's updates are not held up.
  commands.add<NoArgs>("get_active_downloads", RunOn::kMainThread, [&state](Invoke&, NoArgs&) {
    return written(get_active_downloads(state), write_active_download_list);
  });
}

}  // namespace vh
