/*
 * Bridges two host commands to the engine. Each one moves the whole call onto the task runtime,
 * where the task reads the id and two text arguments. It then builds a progress sink that turns
 * each progress record into a JSON event emitted by the app, runs the engine's download or
 * extraction with the app's shared state, and resolves or rejects the call with the result.
 * read_args stops at the first bad argument, so the engine is reached only with all three values
 * filled in.
 */
#include "lib/engine_commands.hpp"

#include <memory>
#include <string>

#include "host/app.hpp"
#include "host/args.hpp"
#include "lib/app_state.hpp"
#include "lib/engine/download.hpp"
#include "lib/engine/extract.hpp"
#include "lib/records_json.hpp"

namespace vh {
namespace {

// Holds the id plus two values whose keys differ per command: url and path for downloads, zipPath
// and destPath for extraction.
struct CommandArgs {
  std::string id;
  std::string first;
  std::string second;
};

// Reads the three text arguments in order; the first missing or unreadable one answers the call
// with the framework's argument error, which names the key and the command.
bool read_args(host::Invoke& call, const char* command, const char* first_key,
               const char* second_key, CommandArgs& args) {
  const char* keys[] = {"id", first_key, second_key};
  std::string* slots[] = {&args.id, &args.first, &args.second};
  for (int i = 0; i < 3; ++i) {
    auto value = host::take_string_arg(call.body, command, keys[i]);
    if (!value) {
      call.responder.reject(host::invalid_args_message(command, keys[i], value.error()));
      return false;
    }
    *slots[i] = std::move(value.value());
  }
  return true;
}

void answer(host::Invoke& call, const Result<std::string>& result) {
  if (result) {
    call.responder.resolve(host::Json(result.value()));
  } else {
    call.responder.reject(result.error());
  }
}

// The task owns the whole call; std::function needs a copyable callable, hence the shared_ptr.
template <typename Work>
void spawn_call(host::Invoke& invoke, Work work) {
  // The Invoke is moved into shared ownership, so the caller's object is left moved-from once this
  // returns.
  auto call = std::make_shared<host::Invoke>(std::move(invoke));
  host::App* app = call->app;
  app->runtime().spawn([call, work = std::move(work)] { work(*call); });
}

}  // namespace

void spawn_download_file(host::Invoke& invoke) {
  spawn_call(invoke, [](host::Invoke& call) {
    CommandArgs args;
    if (!read_args(call, "download_file", "url", "path", args)) return;
    host::App* app = call.app;
    // The sink captures only the app pointer and returns whatever the event emitter returns for
    // each progress record.
    const engine::DownloadProgressSink emit = [app](const DownloadProgress& progress) {
      const EventPayload event = download_progress_to_json("download-progress", progress);
      return app->events().emit(event.event, event.json);
    };
    answer(call,
           engine::download_file(app->state<AppState>(), emit, args.id, args.first, args.second));
  });
}

void spawn_extract_file(host::Invoke& invoke) {
  spawn_call(invoke, [](host::Invoke& call) {
    CommandArgs args;
    if (!read_args(call, "extract_file", "zipPath", "destPath", args)) return;
    host::App* app = call.app;
    const engine::ExtractProgressSink emit = [app](const ExtractProgress& progress) {
      const EventPayload event = extract_progress_to_json("extract-progress", progress);
      return app->events().emit(event.event, event.json);
    };
    answer(call,
           engine::extract_file(app->state<AppState>(), emit, args.id, args.first, args.second));
  });
}

}  // namespace vh
