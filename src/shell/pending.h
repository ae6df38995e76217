// Pending<R>: the result of an async command body that finishes later on another thread (for
// example after blocking work). complete() may be called from any thread; only the first call
// counts. When every copy is gone without a completion, the waiting side receives the error
// "task ended without a result", so a call never goes unanswered.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "shell/blocking_pool.h"

namespace vedided::shell {

inline constexpr const char* kTaskEndedWithoutResult = "task ended without a result";

template <class R>
class Pending {
 public:
  using value_type = R;

  Pending() : state_(std::make_shared<State>()) {}

  void complete(Result<R> outcome) const { state_->complete(std::move(outcome)); }

  // Runs fn once with the outcome: at once when it is already known, else on the completing
  // thread. Only one continuation is kept.
  void on_complete(std::function<void(Result<R>)> fn) const { state_->attach(std::move(fn)); }

 private:
  struct State {
    std::mutex mutex;
    std::optional<Result<R>> outcome;
    std::function<void(Result<R>)> sink;
    bool delivered = false;

    ~State() {
      if (!delivered && sink) sink(Error{kTaskEndedWithoutResult});
    }
    void complete(Result<R> value) {
      std::function<void(Result<R>)> fn;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (delivered || outcome) return;
        if (!sink) {
          outcome.emplace(std::move(value));
          return;
        }
        delivered = true;
        fn = std::move(sink);
      }
      fn(std::move(value));
    }
    void attach(std::function<void(Result<R>)> fn) {
      std::optional<Result<R>> ready;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!outcome) {
          sink = std::move(fn);
          return;
        }
        delivered = true;
        ready = std::move(outcome);
      }
      fn(std::move(*ready));
    }
  };
  std::shared_ptr<State> state_;
};

namespace pending_detail {
template <class R>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
};
}  // namespace pending_detail

// Runs fn() on the blocking pool and completes the returned Pending with its Result. A throw
// completes it with the exception's text.
template <class F>
auto run_blocking(BlockingPool& pool, F fn) {
  using R = std::invoke_result_t<F&>;  // a Result<T>
  Pending<typename pending_detail::ResultValue<R>::type> pending;
  pool.post([pending, fn = std::move(fn)]() mutable {
    try {
      pending.complete(fn());
    } catch (const std::exception& e) {
      pending.complete(Error{e.what()});
    } catch (...) {
      pending.complete(Error{"unknown failure"});
    }
  });
  return pending;
}

}  // namespace vedided::shell
