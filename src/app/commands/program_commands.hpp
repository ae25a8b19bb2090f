#pragma once

#include "app/app_state.hpp"
#include "host/command_table.hpp"

namespace vh {

// The program's eight commands, each with its argument struct and body:
//   get_config, save_config {config}, cancel_action {id}, get_active_downloads,
//   open_directory {path}                            — on the main thread, answered at once;
//   download_file {id, url, path}, extract_file {id, zipPath, destPath}, delete_directory {path}
//                                                    — handed unread to a worker, answered later.
// `state` is the registry of running work the commands share; it outlives them.
void add_program_commands(host::CommandSet& commands, AppState& state);

}  // namespace vh
