#pragma once

// Every command the page can call, by name: the program's own ("get_config") and each plug-in's
// ("plugin:<plugin>|<command>", registered by the plug-in under its bare name). A command reads
// its arguments into a typed struct with the binder of args.hpp and runs its body on the main
// thread or on a worker:
//
//   commands.add<CancelActionArgs>("cancel_action", RunOn::kMainThread,
//                                  [](Invoke& call, CancelActionArgs& args) -> Answer { ... });
//
// A bad argument is answered with the binder's text and the body does not run.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "host/args.hpp"
#include "host/invoke.hpp"

namespace vh::host {

// Where a command's body runs. On the main thread it answers before the call returns, or hands
// its responder to work that answers later (a dialog, a transfer it starts). On a worker the
// whole call moves there unread, and the arguments are read there too.
enum class RunOn { kMainThread, kWorker };

// What a command body answers with.
class Answer {
 public:
  Answer(Json value);            // success with this value
  Answer(Failure failure);       // failure with its text
  Answer(const Status& status);  // success with null, or the failure's text
  Answer(Result<Json> result);
  // Success with a JSON text the program's own writers made, sent as it is.
  static Answer json_text(std::string text);
  // The body answered through the call's responder itself, or handed it on to whoever answers.
  static Answer later();

  void send(Responder& responder) &&;

 private:
  enum class Kind { kValue, kJsonText, kError, kLater };
  Answer(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  Json value_;
  std::string text_;
};

// A registered command: where it runs and what takes the call.
struct Command {
  RunOn run_on = RunOn::kMainThread;
  std::function<void(Invoke& call)> handle;
};

// Commands by exact name, compared byte for byte. The name's length picks the few candidates, so
// a look-up makes one length test and at most as many fixed-width comparisons as names of that
// length, with no allocation and no hashing.
class CommandSet {
 public:
  // A second command of the same name is a fatal stop: it is a mistake in the program.
  void add(std::string name, Command command);

  // A command whose arguments bind to Args; `body(Invoke&, Args&) -> Answer` runs once they have.
  template <ArgStruct Args, typename Body>
  void add(std::string name, RunOn run_on, Body body) {
    auto handle = [name, body = std::move(body)](Invoke& call) {
      Result<Args> args = bind_args<Args>(call.body, name);
      if (!args) return call.responder.reject(args.error());
      Answer answer = body(call, args.value());
      std::move(answer).send(call.responder);
    };
    add(name, Command{run_on, std::move(handle)});
  }

  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  struct Entry {
    std::string name;
    Command command;
  };
  std::vector<std::vector<Entry>> by_length_;
};

class CommandTable {
 public:
  // The program's own commands, called by their bare names.
  CommandSet& own() { return own_; }
  // The commands of `plugin`, created empty on first use.
  CommandSet& plugin(std::string_view plugin);

  const Command* find(std::string_view name) const { return own_.find(name); }
  const Command* find(std::string_view plugin, std::string_view name) const;
  bool has_plugin(std::string_view plugin) const;
  std::vector<std::string> plugin_names() const;
  const CommandSet* plugin_commands(std::string_view plugin) const;

  // Runs `command` for the call: on this thread, or moved to a worker of the call's application.
  // A body that throws is answered "the command failed: <what>" unless it answered already.
  static void run(const Command& command, Invoke& call);

 private:
  CommandSet own_;
  std::map<std::string, CommandSet, std::less<>> plugins_;
};

// Inside a catch block: answers the call whose command threw, unless it has answered already.
void answer_exception(Responder& responder);

}  // namespace vh::host
