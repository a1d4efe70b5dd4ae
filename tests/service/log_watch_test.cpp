#include "service/log_watch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using namespace std::chrono_literals;
using watch_clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Far past what any build needs; a change that is never told fails the wait, not the clock.
constexpr auto watch_told_within = 20s;

// Counts the watch's calls and when each came.
class WatchCalls {
 public:
  std::function<void()> record() {
    return [this] {
      std::lock_guard guard(mutex_);
      times_.push_back(watch_clock::now());
      arrived_.notify_all();
    };
  }
  std::size_t count() {
    std::lock_guard guard(mutex_);
    return times_.size();
  }
  std::vector<watch_clock::time_point> times() {
    std::lock_guard guard(mutex_);
    return times_;
  }
  // Whether a call beyond the first `seen` came.
  bool wait_beyond(std::size_t seen) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, watch_told_within, [&] { return times_.size() > seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<watch_clock::time_point> times_;
};

void append_to_log(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

std::unique_ptr<LogWatch> start_counted(const fs::path& file, WatchCalls& calls,
                                        std::chrono::milliseconds quiet = 10ms) {
  auto started = LogWatch::start(file, quiet, calls.record());
  EXPECT_TRUE(started) << (started ? "" : started.error().text);
  return started ? std::move(*started) : nullptr;
}

TEST(LogWatch, TellsOnceAtStartThenAfterEveryKindOfChange) {
  struct Case {
    std::string_view what;
    bool file_exists;
    std::function<void(const fs::path& log)> change;
  };
  const Case cases[] = {
      {"an append", true, [](const fs::path& log) { append_to_log(log, "more\n"); }},
      {"a truncation", true, [](const fs::path& log) { fs::resize_file(log, 0); }},
      {"a replace by rename", true,
       [](const fs::path& log) {
         testing::write_text(log.parent_path() / "next.tmp", "fresh\n");
         fs::rename(log.parent_path() / "next.tmp", log);
       }},
      {"a rotation (renamed away)", true, [](const fs::path& log) { fs::rename(log, fs::path(log) += ".1"); }},
      {"a removal", true, [](const fs::path& log) { fs::remove(log); }},
      {"a new file where none was", false, [](const fs::path& log) { append_to_log(log, "first\n"); }},
      {"unreadable", true, [](const fs::path& log) { fs::permissions(log, fs::perms::none); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir home;
    const fs::path log = home / "logs/stdout.log";
    fs::create_directories(log.parent_path());
    if (c.file_exists) testing::write_text(log, "old\n");
    WatchCalls calls;
    auto running = start_counted(log, calls);
    ASSERT_TRUE(running);
    ASSERT_TRUE(calls.wait_beyond(0)) << "no call at start";
    std::this_thread::sleep_for(50ms);  // past the quiet time, so the next call is the change's
    const std::size_t before = calls.count();
    c.change(log);
    EXPECT_TRUE(calls.wait_beyond(before)) << "the change was not told";
  }
}

// inotify watches this process holds, across all its inotify descriptors.
std::size_t inotify_watches() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream info(entry.path());
    for (std::string line; std::getline(info, line);) count += line.starts_with("inotify wd:") ? 1 : 0;
  }
  return count;
}

TEST(LogWatch, FollowsTheNewFileAfterRotationAndNotTheOldOne) {
  testing::TempDir home;
  const fs::path log = home / "stdout.log";
  testing::write_text(log, "a\n");
  WatchCalls calls;
  auto running = start_counted(log, calls);
  ASSERT_TRUE(calls.wait_beyond(0));
  fs::rename(log, home / "stdout.log.1");
  testing::write_text(log, "b\n");
  ASSERT_TRUE(calls.wait_beyond(1));
  // Let every event of the rotation be told, then write to both files in turn.
  std::this_thread::sleep_for(300ms);
  std::size_t before = calls.count();
  append_to_log(home / "stdout.log.1", "late line of the old file\n");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(calls.count(), before) << "a write to the rotated file was told";
  append_to_log(log, "c\n");
  EXPECT_TRUE(calls.wait_beyond(before)) << "a write to the new file was not told";

  // A log rotated all day long keeps one watch on the file and one on its folder.
  for (int round = 0; round < 20; ++round) {
    before = calls.count();
    fs::rename(log, home / "stdout.log.1");
    testing::write_text(log, "d\n");
    ASSERT_TRUE(calls.wait_beyond(before));
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(inotify_watches(), 2u);
}

TEST(LogWatch, WaitsForMissingFoldersAndThenFollowsTheFile) {
  testing::TempDir home;
  const fs::path log = home / ".vorn/logs/stdout.log";
  WatchCalls calls;
  auto running = start_counted(log, calls);
  ASSERT_TRUE(running);
  ASSERT_TRUE(calls.wait_beyond(0));
  std::this_thread::sleep_for(50ms);

  // Folders made in one go, as the service does on its first start.
  std::size_t before = calls.count();
  fs::create_directories(log.parent_path());
  append_to_log(log, "started\n");
  ASSERT_TRUE(calls.wait_beyond(before)) << "the new file was not told";
  std::this_thread::sleep_for(50ms);

  before = calls.count();
  append_to_log(log, "second\n");
  EXPECT_TRUE(calls.wait_beyond(before)) << "an append to the new file was not told";

  // The folder goes and comes back: the watch climbs up and down again.
  std::this_thread::sleep_for(50ms);
  fs::remove_all(home / ".vorn");
  std::this_thread::sleep_for(100ms);
  before = calls.count();
  fs::create_directories(log.parent_path());
  append_to_log(log, "again\n");
  EXPECT_TRUE(calls.wait_beyond(before)) << "the file in the folder made again was not told";
}

TEST(LogWatch, ABusyWriterIsToldAtMostOncePerQuietTimeAndItsLastWriteIsTold) {
  testing::TempDir home;
  const fs::path log = home / "stdout.log";
  testing::write_text(log, "");
  WatchCalls calls;
  constexpr auto quiet = 200ms;
  auto running = start_counted(log, calls, quiet);
  ASSERT_TRUE(calls.wait_beyond(0));

  // Thousands of writes over a second and a half.
  const std::string line(1000, 'x');
  watch_clock::time_point last_write;
  {
    std::ofstream out(log, std::ios::app | std::ios::binary);
    const auto end = watch_clock::now() + 1500ms;
    while (watch_clock::now() < end) {
      out << line << '\n' << std::flush;
      last_write = watch_clock::now();
      std::this_thread::sleep_for(200us);
    }
  }
  // The end of the writing is told after the last write.
  for (std::size_t seen = calls.count(); calls.times().back() < last_write; seen = calls.count()) {
    ASSERT_TRUE(calls.wait_beyond(seen)) << "the last write was never told";
  }
  const std::vector<watch_clock::time_point> times = calls.times();
  EXPECT_GE(times.size(), 3u) << "the writer was not told while it wrote";
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], quiet) << "calls " << i - 1 << " and " << i << " came too close";
  }
}

TEST(LogWatch, CallsNothingOnceDestroyed) {
  testing::TempDir home;
  const fs::path log = home / "stdout.log";
  testing::write_text(log, "");
  WatchCalls calls;
  auto running = start_counted(log, calls);
  ASSERT_TRUE(calls.wait_beyond(0));
  running.reset();
  const std::size_t after = calls.count();
  append_to_log(log, "line\n");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls.count(), after);
}

}  // namespace
}  // namespace vornmcp
