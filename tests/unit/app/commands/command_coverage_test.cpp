#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/commands/program_commands.hpp"
#include "app/embedded/app_context.hpp"
#include "app/plugins.hpp"
#include "host/acl/permission_table.hpp"
#include "host/ipc_router.hpp"
#include "host_doubles.hpp"

namespace vh {
namespace {

using App = test::StubApp<test::HeldTaskRuntime>;

// The commands as the program assembles them: every plug-in it has, beside its own commands.
App& app() {
  static App app;
  return app;
}

const host::CommandTable& assembled() {
  static const host::IpcRouter router = [] {
    static AppState state;
    host::CommandTable own;
    add_program_commands(own.own(), state);
    return host::IpcRouter(app(), make_plugins(), std::move(own));
  }();
  return router.commands();
}

const host::acl::PermissionTableData& compiled_grants() {
  static const host::Context context = [] {
    host::Context c;
    build_app_context(c);
    return c;
  }();
  return dynamic_cast<const host::acl::PermissionTable&>(*context.permissions).data();
}

// "plugin:<plugin>|<command>" split in two.
std::pair<std::string, std::string> split_key(const std::string& key) {
  const auto bar = key.find('|');
  return {key.substr(7, bar - 7), key.substr(bar + 1)};
}

// Every command the permission set grants reaches a handler, except the two permission names the
// fs manifest lists among its commands; and the table holds no plug-in command that no grant
// reaches.
TEST(CommandCoverage, EveryGrantedCommandHasItsHandler) {
  const host::CommandTable& table = assembled();
  std::set<std::string> without_handler;
  for (const auto& [key, grants] : compiled_grants().allowed) {
    const auto [plugin, command] = split_key(key);
    if (!table.find(plugin, command)) without_handler.insert(key);
  }
  EXPECT_EQ(without_handler,
            (std::set<std::string>{"plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive"}));

  std::set<std::string> never_granted;
  for (const std::string& plugin : table.plugin_names()) {
    for (const std::string& command : table.plugin_commands(plugin)->names()) {
      const std::string key = host::acl::PermissionTable::command_key(plugin, command);
      if (!compiled_grants().allowed.count(key)) never_granted.insert(key);
    }
  }
  EXPECT_EQ(never_granted, std::set<std::string>{});

  for (const char* own :
       {"get_config", "save_config", "extract_file", "download_file", "cancel_action",
        "open_directory", "delete_directory", "get_active_downloads"}) {
    EXPECT_TRUE(table.find(own)) << own;
  }
}

// The commands a plug-in's manifest names: what its permissions allow.
std::set<std::string> manifest_commands(const std::string& manifest) {
  std::set<std::string> commands;
  for (const auto& [id, permission] : compiled_grants().manifests.at(manifest).permissions) {
    commands.insert(permission.allow_commands.begin(), permission.allow_commands.end());
  }
  return commands;
}

// The menu, tray and image plug-ins have nothing to show on this platform: the page is granted
// every command their manifests name, the table holds exactly those, and each answers that it
// is not supported.
TEST(CommandCoverage, UnsupportedCommandsAnswerSo) {
  const host::CommandTable& table = assembled();
  for (const std::string plugin : {"menu", "tray", "image"}) {
    SCOPED_TRACE(plugin);
    std::set<std::string> granted;
    for (const auto& [key, grants] : compiled_grants().allowed) {
      const auto [owner, command] = split_key(key);
      if (owner == plugin) granted.insert(command);
    }
    EXPECT_FALSE(granted.empty());
    EXPECT_EQ(granted, manifest_commands("core:" + plugin));
    const host::CommandSet* handled = table.plugin_commands(plugin);
    ASSERT_TRUE(handled);
    const std::vector<std::string> names = handled->names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), granted);

    for (const std::string& command : granted) {
      SCOPED_TRACE(command);
      const host::Command* found = table.find(plugin, command);
      ASSERT_TRUE(found);
      auto sink = std::make_shared<test::RecordingSink>();
      host::Invoke invoke;
      invoke.command = host::acl::PermissionTable::command_key(plugin, command);
      invoke.body = Json::object();
      invoke.responder = host::Responder(sink);
      invoke.app = &app();
      host::CommandTable::run(*found, invoke);
      EXPECT_EQ(sink->envelopes(),
                std::vector<std::string>{"{\"err\":\"" + plugin + "." + command +
                                         " is not supported on this platform\"}"});
    }
  }
}

}  // namespace
}  // namespace vh
