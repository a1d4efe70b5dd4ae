#pragma once

#include <pthread.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace vornmcp {

// A thread with a stack of a chosen size and a name, joined by join() or on destruction.
class ThreadWithStack {
 public:
  // Starts `body` on a new thread named `name` (cut to the 15 bytes Linux keeps); the OS error
  // text when the thread cannot be created.
  static std::expected<ThreadWithStack, std::string> start(std::size_t stack_bytes, const std::string& name,
                                                           std::function<void()> body);

  ThreadWithStack(ThreadWithStack&& other) noexcept;
  ThreadWithStack& operator=(ThreadWithStack&&) = delete;
  ThreadWithStack(const ThreadWithStack&) = delete;
  ThreadWithStack& operator=(const ThreadWithStack&) = delete;
  ~ThreadWithStack();

  void join();

 private:
  struct Body {
    std::string name;
    std::function<void()> run;
  };

  ThreadWithStack(pthread_t thread, std::unique_ptr<Body> body)
      : thread_(thread), body_(std::move(body)), joinable_(true) {}

  static void* enter(void* body);

  pthread_t thread_{};
  std::unique_ptr<Body> body_;
  bool joinable_ = false;
};

}  // namespace vornmcp
