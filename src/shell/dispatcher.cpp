#include "shell/dispatcher.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace vedided::shell {

Result<std::unique_ptr<Dispatcher>> Dispatcher::create(std::vector<CommandDescriptor> commands,
                                                       CommandEnv env) {
  std::set<std::string_view> names;
  for (const CommandDescriptor& c : commands) {
    if (!names.insert(c.name).second) return Error{"duplicate command name " + c.name};
    if (!c.invoke) return Error{"command without a body: " + c.name};
  }
  return std::unique_ptr<Dispatcher>(new Dispatcher(std::move(commands), env));
}

Dispatcher::Dispatcher(std::vector<CommandDescriptor> commands, CommandEnv env)
    : commands_(std::move(commands)), env_(env) {
  size_t longest = 0;
  for (const CommandDescriptor& c : commands_) longest = std::max(longest, c.name.size());
  by_length_.resize(longest + 1);
  for (size_t i = 0; i < commands_.size(); ++i) {
    by_length_[commands_[i].name.size()].push_back(static_cast<uint16_t>(i));
  }
}

const CommandDescriptor* Dispatcher::find(std::string_view name) const {
  if (name.size() >= by_length_.size()) return nullptr;
  for (uint16_t i : by_length_[name.size()]) {
    const CommandDescriptor& c = commands_[i];
    if (std::memcmp(c.name.data(), name.data(), name.size()) == 0) return &c;
  }
  return nullptr;
}

bool Dispatcher::dispatch_command(host::Invocation& call) {
  const CommandDescriptor* command = find(call.name);
  if (command == nullptr) return false;

  if (command->runs == Runs::kAsync) {
    auto task = [this, command, call = std::move(call)]() mutable {
      {
        CallInput in{command->name, std::move(call.args), std::move(call.window), &env_};
        command->invoke(in, call.reply);
      }
      call.reply = nullptr;
      memory_.check(blocking_pool());
    };
    env_.runtime->spawn(std::move(task));
    return true;
  }

  if (sync_running_) {
    deferred_.emplace_back(command, std::move(call));
    return true;
  }
  sync_running_ = true;
  run_sync(*command, std::move(call));
  while (!deferred_.empty()) {
    auto next = std::move(deferred_.front());
    deferred_.pop_front();
    run_sync(*next.first, std::move(next.second));
  }
  sync_running_ = false;
  return true;
}

void Dispatcher::run_sync(const CommandDescriptor& command, host::Invocation call) {
  {
    CallInput in{command.name, std::move(call.args), std::move(call.window), &env_};
    command.invoke(in, call.reply);
  }
  call = {};
  memory_.check(blocking_pool());
}

BlockingPool* Dispatcher::blocking_pool() const {
  return env_.runtime != nullptr ? &env_.runtime->blocking() : nullptr;
}

}  // namespace vedided::shell
