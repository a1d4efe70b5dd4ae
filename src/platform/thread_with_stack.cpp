#include "platform/thread_with_stack.hpp"

#include "platform/os_error.hpp"

namespace vornmcp {
void* ThreadWithStack::enter(void* data) {
  auto* body = static_cast<Body*>(data);
  pthread_setname_np(pthread_self(), body->name.c_str());
  body->run();
  return nullptr;
}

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
  auto owned_body = std::make_unique<Body>(Body{name.substr(0, 15), std::move(body)});
  pthread_t thread;
  if (int error = pthread_create(&thread, &attributes, &ThreadWithStack::enter, owned_body.get()); error != 0) {
    return std::unexpected(os_error_text(error));
  }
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
