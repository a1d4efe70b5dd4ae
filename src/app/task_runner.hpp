#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vornmcp {

// A small pool of worker threads. It grows up to `max_workers` when every worker is busy, so a
// long download never holds up the status polls queued behind it. Tasks still queued or running
// when the pool is destroyed are finished first.
class TaskRunner {
 public:
  explicit TaskRunner(std::size_t max_workers = 8);
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  ~TaskRunner();

  void post(std::move_only_function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t max_workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace vornmcp
