/*
 * Turns a command body's outcome into an answer and sends it through the call's responder, keeps
 * commands by name, and runs them. CommandSet buckets entries by name length. CommandTable holds
 * the program's own set plus one set per plug-in in an ordered map, each created on first request.
 * run calls a command's handle on the calling thread, or moves the whole Invoke into a task on the
 * application's runtime; answer_exception answers whatever the body threw in either case.
 */
#include "host/command_table.hpp"

#include <cstring>
#include <exception>

#include "host/app.hpp"
#include "host/fatal.hpp"

namespace vh::host {

Answer::Answer(Json value) : kind_(Kind::kValue), value_(std::move(value)) {}

Answer::Answer(Failure failure) : kind_(Kind::kError), text_(std::move(failure.message)) {}

Answer::Answer(const Status& status)
    : kind_(status ? Kind::kValue : Kind::kError), text_(status ? "" : status.error()) {}

Answer::Answer(Result<Json> result)
    : kind_(result ? Kind::kValue : Kind::kError),
      value_(result ? std::move(result.value()) : Json()),
      text_(result ? "" : result.error()) {}

Answer Answer::json_text(std::string text) {
  return Answer(Kind::kJsonText, std::move(text));
}

Answer Answer::later() {
  return Answer(Kind::kLater, {});
}

// Called on an rvalue, so the answer is spent once sent; kLater sends nothing, leaving the
// responder to whoever the body handed it to.
void Answer::send(Responder& responder) && {
  switch (kind_) {
    case Kind::kValue:
      return responder.resolve(value_);
    case Kind::kJsonText:
      return responder.resolve_json_text(text_);
    case Kind::kError:
      return responder.reject(text_);
    case Kind::kLater:
      return;
  }
}

void CommandSet::add(std::string name, Command command) {
  // The duplicate check has to run before the insert, since find would otherwise always succeed.
  if (find(name) != nullptr) fatal_stop("a command is registered twice", name);
  const std::size_t length = name.size();
  // The bucket index is the length itself: a first name of length 4 grows the buckets to 5 and
  // lands in index 4.
  if (by_length_.size() <= length) by_length_.resize(length + 1);
  by_length_[length].push_back(Entry{std::move(name), std::move(command)});
}

const Command* CommandSet::find(std::string_view name) const {
  // Every entry in a bucket has the queried length, so comparing name.size() bytes compares the
  // whole name.
  if (name.size() >= by_length_.size()) return nullptr;
  for (const Entry& entry : by_length_[name.size()]) {
    if (std::memcmp(entry.name.data(), name.data(), name.size()) == 0) return &entry.command;
  }
  return nullptr;
}

// Names come out shortest first, and in registration order within one length.
std::vector<std::string> CommandSet::names() const {
  std::vector<std::string> names;
  for (const auto& bucket : by_length_) {
    for (const Entry& entry : bucket) names.push_back(entry.name);
  }
  return names;
}

CommandSet& CommandTable::plugin(std::string_view plugin) {
  auto found = plugins_.find(plugin);
  // std::less<> lets the string_view be looked up without building a string; emplace runs only for
  // a missing plug-in, so repeated calls return the same set.
  if (found == plugins_.end()) found = plugins_.emplace(std::string(plugin), CommandSet()).first;
  return found->second;
}

const Command* CommandTable::find(std::string_view plugin, std::string_view name) const {
  const CommandSet* commands = plugin_commands(plugin);
  return commands == nullptr ? nullptr : commands->find(name);
}

bool CommandTable::has_plugin(std::string_view plugin) const {
  return plugin_commands(plugin) != nullptr;
}

const CommandSet* CommandTable::plugin_commands(std::string_view plugin) const {
  const auto found = plugins_.find(plugin);
  return found == plugins_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandTable::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& [name, commands] : plugins_) names.push_back(name);
  return names;
}

void CommandTable::run(const Command& command, Invoke& call) {
  if (command.run_on == RunOn::kMainThread) {
    try {
      command.handle(call);
    } catch (...) {
      answer_exception(call.responder);
    }
    return;
  }
  // The task owns the whole call; std::function needs a copyable callable, hence the shared_ptr.
  auto moved = std::make_shared<Invoke>(std::move(call));
  // The handle is copied into the task, so the Command may go away once run returns; the
  // application is reached through the moved call, as `call` is now empty.
  moved->app->runtime().spawn([moved, handle = command.handle] {
    try {
      handle(*moved);
    } catch (...) {
      answer_exception(moved->responder);
    }
  });
}

void answer_exception(Responder& responder) {
  // Must run inside a catch block: the bare rethrow recovers the exception being handled, and a
  // call already answered gets no second answer.
  if (responder.answered()) return;
  try {
    throw;
  } catch (const std::exception& e) {
    responder.reject(std::string("the command failed: ") + e.what());
  } catch (...) {
    responder.reject("the command failed");
  }
}

}  // namespace vh::host
