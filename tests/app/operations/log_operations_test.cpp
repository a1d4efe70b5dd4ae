#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/operations/operations_fixture.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp::testing {
namespace {

using namespace std::chrono_literals;

void append_line_to(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

std::size_t times_told(FakeWindow& window, std::uint32_t id) {
  std::size_t count = 0;
  for (const json& message : window.messages("log-changed")) count += message == json{{"watch", id}} ? 1 : 0;
  return count;
}

// Waits until the page heard the watch `id` more than `seen` times.
bool watch_heard_beyond(FakeWindow& window, std::uint32_t id, std::size_t seen) {
  // Far past what any build needs; a change never told fails here, not on the clock.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (times_told(window, id) <= seen && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  return times_told(window, id) > seen;
}

TEST(LogOperations, TheWatchTellsThePageOfEachChangeUntilItIsStopped) {
  TempDir home;
  const std::filesystem::path log = home / ".vorn/logs/stdout.log";
  OperationsFixture fixture(test_setup("/nonexistent-exe", home.path()));
  const json id = fixture.value("plugin:log|watch");
  ASSERT_TRUE(id.is_number_unsigned()) << id;
  const auto watch = id.get<std::uint32_t>();
  // Told once at start, though the log does not exist yet.
  ASSERT_TRUE(watch_heard_beyond(fixture.window, watch, 0));

  std::this_thread::sleep_for(400ms);
  std::size_t seen = times_told(fixture.window, watch);
  write_text(log, "first line\n");
  ASSERT_TRUE(watch_heard_beyond(fixture.window, watch, seen)) << "the new log was not told";

  EXPECT_EQ(fixture.value("plugin:log|unwatch", {{"watchId", watch}}), true);
  EXPECT_EQ(fixture.value("plugin:log|unwatch", {{"watchId", watch}}), false) << "stopped twice";
  seen = times_told(fixture.window, watch);
  append_line_to(log, "after the view closed\n");
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(times_told(fixture.window, watch), seen);
}

TEST(LogOperations, ANewWatchEndsTheOneBefore) {
  TempDir home;
  const std::filesystem::path log = home / ".vorn/logs/stdout.log";
  write_text(log, "");
  OperationsFixture fixture(test_setup("/nonexistent-exe", home.path()));
  const auto first = fixture.value("plugin:log|watch").get<std::uint32_t>();
  const auto second = fixture.value("plugin:log|watch").get<std::uint32_t>();
  ASSERT_NE(first, second);
  ASSERT_TRUE(watch_heard_beyond(fixture.window, second, 0));
  std::this_thread::sleep_for(400ms);
  const std::size_t first_seen = times_told(fixture.window, first);
  const std::size_t second_seen = times_told(fixture.window, second);
  append_line_to(log, "line\n");
  ASSERT_TRUE(watch_heard_beyond(fixture.window, second, second_seen));
  EXPECT_EQ(times_told(fixture.window, first), first_seen) << "the replaced watch still tells the page";
  // The page of the replaced watch stops it late: the running one stays.
  EXPECT_EQ(fixture.value("plugin:log|unwatch", {{"watchId", first}}), false);
  std::this_thread::sleep_for(400ms);
  const std::size_t seen = times_told(fixture.window, second);
  append_line_to(log, "line\n");
  EXPECT_TRUE(watch_heard_beyond(fixture.window, second, seen));
}

TEST(LogOperations, OpenFolderHandsTheLogFolderToTheDesktopAsAFileUri) {
  struct Case {
    std::string home;
    std::string uri;
  };
  const Case cases[] = {
      {"/home/ana", "file:///home/ana/.vorn/logs"},
      {"/home/李 雷#1", "file:///home/%E6%9D%8E%20%E9%9B%B7%231/.vorn/logs"},
  };
  for (const Case& c : cases) {
    OperationsFixture fixture(test_setup("/nonexistent-exe", c.home));
    EXPECT_EQ(fixture.value("plugin:log|open_folder"), nullptr);
    EXPECT_EQ(fixture.shell.opened, std::vector<std::string>{c.uri});
  }
}

TEST(LogOperations, AreRefusedOutsideTheAppPageAndWithABadId) {
  OperationsFixture fixture;
  for (std::string_view name : {"plugin:log|watch", "plugin:log|unwatch", "plugin:log|open_folder"}) {
    auto refused = fixture.call(name, json::object(), Caller{});
    ASSERT_FALSE(refused) << name;
    EXPECT_NE(refused.error().find("only from the app's own page"), std::string::npos) << refused.error();
  }
  for (const json& id : {json(nullptr), json("1"), json(0), json(-3)}) {
    EXPECT_FALSE(fixture.call("plugin:log|unwatch", {{"watchId", id}})) << id;
  }
  OperationsFixture homeless(test_setup("/nonexistent-exe", ""));
  EXPECT_EQ(homeless.failure("plugin:log|open_folder"), "the log folder is unknown: the home folder is not known");
  EXPECT_TRUE(homeless.shell.opened.empty());
}

}  // namespace
}  // namespace vornmcp::testing
