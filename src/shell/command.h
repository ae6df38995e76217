// Command descriptors: how a subsystem declares one command of the page (name, sync or async,
// its arguments in reading order, its body). The dispatcher reads the arguments, runs the body
// and turns its outcome into the one reply of the call; nothing thrown by a body crosses it.
//
//   std::vector<CommandDescriptor> commands() {
//     return {
//         make_command("write_text_file", Runs::kSync,
//                      [](std::string path, std::string content) -> Status {...},
//                      text("path"), text("content")),
//         make_command("batch_rename_tracks", Runs::kAsync,
//                      [](AppState& state, AppHandle app, std::vector<RenameItem> items)
//                          -> Result<std::vector<RenameResult>> {...},
//                      app_state(), app_handle(), record_list<RenameItem>("items",
//                      read_rename_item)),
//     };
//   }
//
// A body returns Result<T>, Status, a plain T, or (async bodies that finish elsewhere) Pending<T>;
// T is written by reply_json.h. Argument kinds are in shell/arg_kinds.h.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/host.h"
#include "platform/invocation.h"
#include "shell/app_state.h"
#include "shell/pending.h"
#include "shell/reply_json.h"
#include "shell/runtime.h"

namespace vedided::shell {

enum class Runs { kSync, kAsync };

class MemoryReturn;

// What the dispatcher gives every call: the registered state and the host's facilities. `state`
// is null only when no AppState was registered; `memory` is the dispatcher's hand-back of idle
// memory (memory_return.h), set by the dispatcher.
struct CommandEnv {
  host::Host* host = nullptr;
  AppState* state = nullptr;
  Runtime* runtime = nullptr;
  std::shared_ptr<MemoryReturn> memory;
};

// The application handle injected into bodies that send events or reach the host.
struct AppHandle {
  const CommandEnv* env = nullptr;

  host::Host& host() const { return *env->host; }
  Runtime& runtime() const { return *env->runtime; }
  // The program's one hand-back of idle memory, for work that ends outside a command (a server's
  // connections); null when no dispatcher made the call.
  const std::shared_ptr<MemoryReturn>& memory_return() const { return env->memory; }
  // Broadcasts to every listener of the page (the payload as compact JSON text); any thread.
  Status emit(std::string_view name, std::string payload_json) const {
    return env->host->events().emit(name, std::move(payload_json));
  }
};

// The window whose page made the call.
struct CallingWindow {
  std::string label;
  const CommandEnv* env = nullptr;

  Status emit(std::string_view name, std::string payload_json) const {
    return env->host->events().emit(name, std::move(payload_json));
  }
};

// One call as a command's invoker sees it.
struct CallInput {
  std::string_view command;
  nlohmann::json args;
  std::string window;
  const CommandEnv* env = nullptr;
};

// Reads the arguments, runs the body and replies exactly once: before returning for a body that
// returns a value, later (from the completing thread) for one that returns Pending.
using CommandInvoker = std::function<void(CallInput&, host::ReplyFn&)>;

struct CommandDescriptor {
  std::string name;
  Runs runs = Runs::kSync;
  std::vector<std::string> arg_keys;  // keys in reading order; injected values are not listed
  CommandInvoker invoke;
};

// ---- argument specs ---------------------------------------------------------------------------

// The rejection texts of argument reading.
std::string invalid_args_message(std::string_view key, std::string_view command,
                                 std::string_view cause);
std::string missing_key_message(std::string_view key, std::string_view command);
std::string state_not_managed_message(std::string_view command);

// The member `key` of an object, or null when `args` is no object or has no such member.
nlohmann::json* find_member(nlohmann::json& args, std::string_view key);

// A required argument: absent is "missing required key"; any present value (null included) goes
// to the converter.
template <class T, class Convert>
struct RequiredArg {
  using Value = T;
  std::string_view key;
  Convert convert;  // Result<T>(nlohmann::json&)

  Result<T> read(CallInput& in) const {
    nlohmann::json* member = find_member(in.args, key);
    if (member == nullptr)
      return Error{invalid_args_message(key, in.command, missing_key_message(key, in.command))};
    Result<T> value = convert(*member);
    if (!value) return Error{invalid_args_message(key, in.command, value.error())};
    return value;
  }
  static T&& pass(T& v) { return std::move(v); }
};

// An optional argument: absent and null both give nothing; any other value must convert.
template <class T, class Convert>
struct OptionalArg {
  using Value = std::optional<T>;
  std::string_view key;
  Convert convert;

  Result<Value> read(CallInput& in) const {
    nlohmann::json* member = find_member(in.args, key);
    if (member == nullptr || member->is_null()) return Value{};
    Result<T> value = convert(*member);
    if (!value) return Error{invalid_args_message(key, in.command, value.error())};
    return Value{std::move(*value)};
  }
  static Value&& pass(Value& v) { return std::move(v); }
};

// Injected values: never read from the arguments object.
struct AppStateArg {
  using Value = AppState*;
  Result<Value> read(CallInput& in) const {
    if (in.env == nullptr || in.env->state == nullptr)
      return Error{state_not_managed_message(in.command)};
    return in.env->state;
  }
  static AppState& pass(Value& v) { return *v; }
};
struct AppHandleArg {
  using Value = AppHandle;
  Result<Value> read(CallInput& in) const { return AppHandle{in.env}; }
  static AppHandle&& pass(Value& v) { return std::move(v); }
};
struct CallingWindowArg {
  using Value = CallingWindow;
  Result<Value> read(CallInput& in) const { return CallingWindow{in.window, in.env}; }
  static CallingWindow&& pass(Value& v) { return std::move(v); }
};

inline AppStateArg app_state() { return {}; }
inline AppHandleArg app_handle() { return {}; }
inline CallingWindowArg calling_window() { return {}; }

template <class Spec>
concept KeyedArg = requires(const Spec& s) {
  s.key;
};

// ---- invoking ---------------------------------------------------------------------------------

namespace command_detail {

template <class T>
inline constexpr bool kIsResult = false;
template <class T>
inline constexpr bool kIsResult<Result<T>> = true;

template <class T>
inline constexpr bool kIsPending = false;
template <class T>
inline constexpr bool kIsPending<Pending<T>> = true;

template <class T>
host::Reply reply_of(Result<T>&& outcome) {
  if (!outcome.ok()) return host::Reply::failure(std::move(outcome).take_error().message);
  if constexpr (std::is_void_v<T>) {
    return host::Reply::success("null");
  } else {
    return host::Reply::success(reply_json_text(std::move(outcome).value()));
  }
}

template <class R>
void deliver(R&& outcome, host::ReplyFn& reply) {
  using D = std::decay_t<R>;
  if constexpr (kIsPending<D>) {
    using T = typename D::value_type;
    outcome.on_complete([reply = std::move(reply)](Result<T> done) mutable {
      host::Reply r;
      try {
        r = reply_of<T>(std::move(done));
      } catch (const std::exception& e) {
        r = host::Reply::failure(e.what());
      }
      reply(std::move(r));
    });
  } else if constexpr (kIsResult<D>) {
    reply(reply_of(std::move(outcome)));
  } else {
    reply(host::Reply::success(reply_json_text(std::forward<R>(outcome))));
  }
}

template <class Fn, class Tuple, class SpecTuple, size_t... I>
decltype(auto) call_body(Fn& fn, Tuple& values, const SpecTuple&, std::index_sequence<I...>) {
  return fn(std::tuple_element_t<I, SpecTuple>::pass(*std::get<I>(values))...);
}

template <class Spec, class Value>
bool read_one(const Spec& spec, CallInput& in, std::optional<Value>& slot, std::string& error) {
  auto value = spec.read(in);
  if (!value) {
    error = value.error();
    return false;
  }
  slot.emplace(std::move(*value));
  return true;
}

template <class Fn, class... Specs>
void invoke(Fn& fn, const std::tuple<Specs...>& specs, CallInput& in, host::ReplyFn& reply) {
  bool replied = false;
  host::ReplyFn once = [&reply, &replied](host::Reply r) {
    replied = true;
    reply(std::move(r));
  };
  try {
    std::tuple<std::optional<typename Specs::Value>...> values;
    std::string error;
    bool ok = std::apply(
        [&](const auto&... spec) {
          return [&]<size_t... I>(std::index_sequence<I...>) {
            return (read_one(spec, in, std::get<I>(values), error) && ...);
          }
          (std::index_sequence_for<Specs...>{});
        },
        specs);
    if (!ok) {
      once(host::Reply::failure(std::move(error)));
      return;
    }
    using Seq = std::index_sequence_for<Specs...>;
    if constexpr (std::is_void_v<decltype(call_body(fn, values, specs, Seq{}))>) {
      call_body(fn, values, specs, Seq{});
      once(host::Reply::success("null"));
    } else {
      auto outcome = call_body(fn, values, specs, Seq{});
      if constexpr (kIsPending<std::decay_t<decltype(outcome)>>) {
        replied = true;  // the continuation owns the reply from here on
        deliver(std::move(outcome), reply);
      } else {
        deliver(std::move(outcome), once);
      }
    }
  } catch (const std::exception& e) {
    if (!replied) reply(host::Reply::failure(e.what()));
  } catch (...) {
    if (!replied) reply(host::Reply::failure("unknown failure"));
  }
}

template <class Spec>
void collect_key(const Spec& spec, std::vector<std::string>& keys) {
  if constexpr (KeyedArg<Spec>) keys.emplace_back(spec.key);
}

}  // namespace command_detail

// Declares one command: its arguments are read in the order given, then `body` is called with
// them in that order.
template <class Fn, class... Specs>
CommandDescriptor make_command(std::string name, Runs runs, Fn body, Specs... specs) {
  CommandDescriptor d;
  d.name = std::move(name);
  d.runs = runs;
  (command_detail::collect_key(specs, d.arg_keys), ...);
  d.invoke = [body = std::move(body), specs = std::make_tuple(std::move(specs)...)](
                 CallInput& in, host::ReplyFn& reply) mutable {
    command_detail::invoke(body, specs, in, reply);
  };
  return d;
}

}  // namespace vedided::shell
