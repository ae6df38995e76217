/*
 * Routes each call by name to its descriptor and runs it either as a runtime task or on the
 * calling thread. Before a matched call goes either way, its reply is wrapped so that the
 * idle-memory counter sees the work begin and end. Synchronous calls share a running flag and a
 * queue, which keep nested arrivals from overlapping.
 */
#include "shell/dispatcher.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace vedided::shell {

Result<std::unique_ptr<Dispatcher>> Dispatcher::create(std::vector<CommandDescriptor> commands,
                                                       CommandEnv env,
                                                       MemoryReturn::Options memory) {
  std::set<std::string_view> names;
  for (const CommandDescriptor& c : commands) {
    if (!names.insert(c.name).second) return Error{"duplicate command name " + c.name};
    if (!c.invoke) return Error{"command without a body: " + c.name};
  }
  return std::unique_ptr<Dispatcher>(new Dispatcher(std::move(commands), env, std::move(memory)));
}

Dispatcher::Dispatcher(std::vector<CommandDescriptor> commands, CommandEnv env,
                       MemoryReturn::Options memory)
    : commands_(std::move(commands)),
      env_(std::move(env)),
      memory_(std::make_shared<MemoryReturn>(std::move(memory))) {
  // The dispatcher's own instance replaces whatever the caller put in the environment, so calls
  // and dispatcher count on the same one.
  env_.memory = memory_;
  size_t longest = 0;
  for (const CommandDescriptor& c : commands_) longest = std::max(longest, c.name.size());
  // The index is the name length itself, hence the extra slot: a longest name of 5 needs buckets 0
  // to 5.
  by_length_.resize(longest + 1);
  for (size_t i = 0; i < commands_.size(); ++i) {
    by_length_[commands_[i].name.size()].push_back(static_cast<uint16_t>(i));
  }
}

const CommandDescriptor* Dispatcher::find(std::string_view name) const {
  if (name.size() >= by_length_.size()) return nullptr;
  for (uint16_t i : by_length_[name.size()]) {
    const CommandDescriptor& c = commands_[i];
    // Every name in this bucket has the same length as the one sought, so comparing that many
    // bytes decides equality.
    if (std::memcmp(c.name.data(), name.data(), name.size()) == 0) return &c;
  }
  return nullptr;
}

bool Dispatcher::dispatch_command(host::Invocation& call) {
  const CommandDescriptor* command = find(call.name);
  if (command == nullptr) return false;
  // This comes after the lookup, so an unknown call stays untouched, and before the moves below,
  // so the wrapped reply travels with the call.
  track_work(call);

  if (command->runs == Runs::kAsync) {
    auto task = [this, command, call = std::move(call)]() mutable {
      {
        CallInput in{command->name, std::move(call.args), std::move(call.window), &env_};
        command->invoke(in, call.reply);
      }
      call.reply = nullptr;
    };
    env_.runtime->spawn(std::move(task));
    return true;
  }

  // If A's body runs a nested event loop and B and C arrive, both are queued here and run in that
  // order once A returns.
  if (sync_running_) {
    deferred_.emplace_back(command, std::move(call));
    return true;
  }
  sync_running_ = true;
  run_sync(*command, std::move(call));
  while (!deferred_.empty()) {
    // The entry leaves the queue before its body runs, since that body may queue more calls, which
    // this loop then also picks up.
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
}

namespace {

// Ends one work of a MemoryReturn when the last copy of the reply that holds it goes.
class WorkToken {
 public:
  explicit WorkToken(std::shared_ptr<MemoryReturn> memory) : memory_(std::move(memory)) {
    memory_->begin_work();
  }
  ~WorkToken() { memory_->end_work(); }
  WorkToken(const WorkToken&) = delete;
  WorkToken& operator=(const WorkToken&) = delete;

 private:
  std::shared_ptr<MemoryReturn> memory_;
};

}  // namespace

void Dispatcher::track_work(host::Invocation& call) {
  auto token = std::make_shared<WorkToken>(memory_);
  // The token is shared because std::function needs a copyable callable and WorkToken is not
  // copyable; it is released only after the inner reply returns.
  call.reply = [inner = std::move(call.reply), token = std::move(token)](host::Reply r) mutable {
    inner(std::move(r));
    token.reset();
  };
}

}  // namespace vedided::shell
