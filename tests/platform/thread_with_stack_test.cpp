#include "platform/thread_with_stack.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vornmcp {
namespace {

struct Seen {
  std::size_t stack_bytes = 0;
  std::string name;
};

Seen look_from_inside() {
  Seen seen;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &seen.stack_bytes);
    pthread_attr_destroy(&attributes);
  }
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  seen.name = name;
  return seen;
}

TEST(ThreadWithStack, RunsTheBodyWithTheStackSizeAndNameAsked) {
  struct Case {
    std::size_t stack_bytes;
    std::string name;
    std::string seen_name;
  };
  const Case cases[] = {
      {std::size_t{8} << 20, "gen-app-context", "gen-app-context"},
      {std::size_t{1} << 20, "a-name-longer-than-fifteen", "a-name-longer-t"},
  };
  for (const Case& c : cases) {
    Seen seen;
    auto thread = ThreadWithStack::start(c.stack_bytes, c.name, [&seen] { seen = look_from_inside(); });
    ASSERT_TRUE(thread) << thread.error();
    thread->join();
    EXPECT_GE(seen.stack_bytes, c.stack_bytes);
    EXPECT_LT(seen.stack_bytes, c.stack_bytes + (std::size_t{1} << 20));
    EXPECT_EQ(seen.name, c.seen_name);
  }
}

TEST(ThreadWithStack, JoinsOnDestructionAndRefusesAnImpossibleStack) {
  std::atomic<int> runs{0};
  {
    auto thread = ThreadWithStack::start(1 << 20, "short", [&runs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++runs;
    });
    ASSERT_TRUE(thread);
  }
  EXPECT_EQ(runs, 1);

  auto refused = ThreadWithStack::start(1, "tiny", [&runs] { ++runs; });  // below PTHREAD_STACK_MIN
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Invalid argument (os error 22)");
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace vornmcp
