/*
 * Routes the program's own page commands to their handlers and answers each call through its
 * responder. invoke_handler maps the command name to a Command by length and then by text. Unknown
 * names return false, so the host can try other handlers. Immediate commands read their arguments,
 * run, and answer on the spot; a bad argument becomes an invalid-arguments rejection. Extract and
 * download are handed to spawn functions that receive the whole call. Commands with no result
 * answer JSON null on success or their error message on failure.
 */
#include "lib/dispatcher.hpp"

#include <cstring>
#include <string_view>

#include "host/app.hpp"
#include "host/args.hpp"
#include "lib/app_state.hpp"
#include "lib/config_store.hpp"
#include "lib/engine_commands.hpp"
#include "lib/immediate_commands.hpp"
#include "lib/records_json.hpp"

namespace vh {
namespace {

// kNone marks a name this dispatcher does not handle.
enum class Command {
  kNone,
  kGetConfig,
  kSaveConfig,
  kExtractFile,
  kDownloadFile,
  kCancelAction,
  kOpenDirectory,
  kDeleteDirectory,
  kGetActiveDownloads,
};

template <std::size_t N>
bool equals(std::string_view name, const char (&literal)[N]) {
  // Compares N-1 bytes without looking at name's length, so the caller must already have checked
  // that name.size() is N-1, as the switch in match_command does.
  return std::memcmp(name.data(), literal, N - 1) == 0;
}

// The length picks the candidates, so at most two fixed-width comparisons are made.
Command match_command(std::string_view name) {
  // Example: "cancel_action" has 13 characters, so it fails the download_file compare and matches
  // on the second one.
  switch (name.size()) {
    case 10:
      return equals(name, "get_config") ? Command::kGetConfig : Command::kNone;
    case 11:
      return equals(name, "save_config") ? Command::kSaveConfig : Command::kNone;
    case 12:
      return equals(name, "extract_file") ? Command::kExtractFile : Command::kNone;
    case 13:
      if (equals(name, "download_file")) return Command::kDownloadFile;
      return equals(name, "cancel_action") ? Command::kCancelAction : Command::kNone;
    case 14:
      return equals(name, "open_directory") ? Command::kOpenDirectory : Command::kNone;
    case 16:
      return equals(name, "delete_directory") ? Command::kDeleteDirectory : Command::kNone;
    case 20:
      return equals(name, "get_active_downloads") ? Command::kGetActiveDownloads : Command::kNone;
    default:
      return Command::kNone;
  }
}

constexpr char kNullReply[] = "null";

// A successful status answers JSON null; a failed one rejects with its error message.
void reply_nothing(host::Responder& responder, const Status& status) {
  if (status) {
    responder.resolve_json_text(kNullReply);
  } else {
    responder.reject(status.error());
  }
}

// The `config` argument: an AppConfig in its object or array form.
Result<AppConfig> take_config_arg(const host::InvokeBody& body, std::string_view command) {
  auto value = host::take_arg(body, command, "config");
  if (!value) return value.failure();
  // Both the object form and the array form are accepted; any other JSON type is rejected with a
  // message naming struct AppConfig.
  if (value->is_object()) return read_app_config_value_map(value.value());
  if (value->is_array()) return read_app_config_value_array(value.value());
  return fail(host::invalid_type_message(value.value(), "struct AppConfig"));
}

void run_get_config(host::Invoke& invoke) {
  auto config = get_config();
  if (config) {
    invoke.responder.resolve_json_text(write_app_config(config.value()));
  } else {
    invoke.responder.reject(config.error());
  }
}

void run_save_config(host::Invoke& invoke) {
  constexpr char kName[] = "save_config";
  auto config = take_config_arg(invoke.body, kName);
  if (!config) {
    invoke.responder.reject(host::invalid_args_message(kName, "config", config.error()));
    return;
  }
  reply_nothing(invoke.responder, save_config(config.value()));
}

void run_cancel_action(host::Invoke& invoke) {
  constexpr char kName[] = "cancel_action";
  // This is the registry of running work that cancel_action looks up by id.
  AppState& state = invoke.app->state<AppState>();
  auto id = host::take_string_arg(invoke.body, kName, "id");
  if (!id) {
    invoke.responder.reject(host::invalid_args_message(kName, "id", id.error()));
    return;
  }
  reply_nothing(invoke.responder, cancel_action(state, id.value()));
}

void run_get_active_downloads(host::Invoke& invoke) {
  auto downloads = get_active_downloads(invoke.app->state<AppState>());
  // Written after the lock is gone, so the engine's updates are not held up.
  if (downloads) {
    invoke.responder.resolve_json_text(write_active_download_list(downloads.value()));
  } else {
    invoke.responder.reject(downloads.error());
  }
}

// Shared by open_directory and delete_directory: reads the string argument "path" and answers with
// the status that body returns for it.
template <typename Body>
void run_path_command(host::Invoke& invoke, std::string_view name, Body body) {
  auto path = host::take_string_arg(invoke.body, name, "path");
  if (!path) {
    invoke.responder.reject(host::invalid_args_message(name, "path", path.error()));
    return;
  }
  reply_nothing(invoke.responder, body(path.value()));
}

}  // namespace

bool invoke_handler(host::Invoke& invoke) {
  switch (match_command(invoke.command)) {
    case Command::kNone:
      return false;
    case Command::kGetConfig:
      run_get_config(invoke);
      break;
    case Command::kSaveConfig:
      run_save_config(invoke);
      break;
    case Command::kExtractFile:
      // These two are passed the whole call instead of being answered here.
      spawn_extract_file(invoke);
      break;
    case Command::kDownloadFile:
      spawn_download_file(invoke);
      break;
    case Command::kCancelAction:
      run_cancel_action(invoke);
      break;
    case Command::kOpenDirectory:
      run_path_command(invoke, "open_directory", open_directory);
      break;
    case Command::kDeleteDirectory:
      run_path_command(invoke, "delete_directory", delete_directory);
      break;
    case Command::kGetActiveDownloads:
      run_get_active_downloads(invoke);
      break;
  }
  // Every matched command counts as handled, whether it answered with success or with a failure.
  return true;
}

}  // namespace vh
