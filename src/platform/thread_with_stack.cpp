#include "platform/thread_with_stack.hpp"

#include "platform/os_error.hpp"

namespace vornmcp {
namespace {

void* run_body(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

std::expected<ThreadWithStack, std::string> ThreadWithStack::start(std::size_t stack_bytes, const std::string& name,
                                                                   std::function<void()> body) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return std::unexpected(os_error_text(error));
  struct AttributesOwner {
    pthread_attr_t* attributes;
    ~AttributesOwner() { pthread_attr_destroy(attributes); }
  } owner{&attributes};
  if (int error = pthread_attr_setstacksize(&attributes, stack_bytes); error != 0) {
    return std::unexpected(os_error_text(error));
  }
  auto owned_body = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  if (int error = pthread_create(&thread, &attributes, run_body, owned_body.get()); error != 0) {
    return std::unexpected(os_error_text(error));
  }
  // Linux keeps 15 bytes of a thread's name; a longer one is cut rather than refused.
  pthread_setname_np(thread, name.substr(0, 15).c_str());
  return ThreadWithStack(thread, std::move(owned_body));
}

ThreadWithStack::ThreadWithStack(ThreadWithStack&& other) noexcept
    : thread_(other.thread_), body_(std::move(other.body_)), joinable_(other.joinable_) {
  other.joinable_ = false;
}

ThreadWithStack::~ThreadWithStack() { join(); }

void ThreadWithStack::join() {
  if (!joinable_) return;
  pthread_join(thread_, nullptr);
  joinable_ = false;
}

}  // namespace vornmcp
