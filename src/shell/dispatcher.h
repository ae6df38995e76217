// The command dispatcher: matches a call's name byte for byte against the registered commands,
// runs synchronous commands on the calling (main) thread one at a time in arrival order, and
// starts asynchronous ones as tasks on the runtime, which read their arguments inside the task.
// Every matched call gets exactly one reply; an unknown name gets none (the host rejects it).
// Memory that commands left with the allocator is handed back once no command has run for a
// moment (memory_return.h): a command counts from its arrival to its reply. The dispatcher must
// outlive the runtime's threads (its tasks use it).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/invocation.h"
#include "shell/command.h"
#include "shell/memory_return.h"

namespace vedided::shell {

class Dispatcher {
 public:
  // Fails with "duplicate command name {name}" when two descriptors share a name, or
  // "command without a body: {name}" when one has no invoker.
  static Result<std::unique_ptr<Dispatcher>> create(std::vector<CommandDescriptor> commands,
                                                    CommandEnv env,
                                                    MemoryReturn::Options memory = {});

  // Main thread only. True: the call was taken (moved from) and will get one reply. False: no
  // command has that name; `call` is left untouched. A synchronous call that arrives while another
  // synchronous body runs (a nested event loop inside a dialog) is queued and runs right after it,
  // so synchronous bodies never overlap and keep their arrival order.
  bool dispatch_command(host::Invocation& call);

  // The command of that exact name, or null. Allocates nothing.
  const CommandDescriptor* find(std::string_view name) const;
  const CommandEnv& env() const { return env_; }
  // The hand-back of idle memory, for other parts whose work ends (a server's connections).
  MemoryReturn& memory_return() { return *memory_; }

 private:
  Dispatcher(std::vector<CommandDescriptor> commands, CommandEnv env, MemoryReturn::Options memory);
  void run_sync(const CommandDescriptor& command, host::Invocation call);
  // Counts the call as work from now until its reply has been sent (or dropped).
  void track_work(host::Invocation& call);

  std::vector<CommandDescriptor> commands_;
  std::vector<std::vector<uint16_t>> by_length_;  // name length -> indices into commands_
  CommandEnv env_;
  std::shared_ptr<MemoryReturn> memory_;  // shared with the calls' env, and what it is given to
  bool sync_running_ = false;
  std::deque<std::pair<const CommandDescriptor*, host::Invocation>> deferred_;
};

}  // namespace vedided::shell
