#pragma once

#include <functional>
#include <future>
#include <mutex>
#include <optional>

namespace vornmcp {

// Lets overlapping callers share one run of a piece of work: a caller that arrives while a run is
// under way waits for it and gets its answer; one that arrives after it ends starts a new run.
template <typename Answer>
class SharedRun {
 public:
  Answer run(const std::function<Answer()>& work) {
    std::unique_lock lock(mutex_);
    if (running_) {
      std::shared_future<Answer> answer = *running_;
      lock.unlock();
      return answer.get();
    }
    std::promise<Answer> promise;
    running_ = promise.get_future().share();
    lock.unlock();

    std::optional<Answer> answer;
    try {
      answer.emplace(work());
    } catch (...) {
      finish();
      promise.set_exception(std::current_exception());
      throw;
    }
    finish();
    promise.set_value(*answer);
    return std::move(*answer);
  }

 private:
  void finish() {
    std::lock_guard lock(mutex_);
    running_.reset();
  }

  std::mutex mutex_;
  std::optional<std::shared_future<Answer>> running_;
};

}  // namespace vornmcp
