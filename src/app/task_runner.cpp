#include "app/task_runner.hpp"

namespace vornmcp {

TaskRunner::TaskRunner(std::size_t max_workers) : max_workers_(max_workers == 0 ? 1 : max_workers) {}

TaskRunner::~TaskRunner() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void TaskRunner::post(std::move_only_function<void()> task) {
  {
    std::lock_guard guard(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size() && workers_.size() < max_workers_) workers_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
}

void TaskRunner::work() {
  std::unique_lock guard(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, nothing left
    std::move_only_function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    task();
    guard.lock();
  }
}

}  // namespace vornmcp
