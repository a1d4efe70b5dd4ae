#pragma once

// Helpers shared by the service tests (header-only: only *_test.cpp files are compiled from here).

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace vornmcp::testing {

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...), or '\0' when there is no such process.
inline char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '\0';
  // The command name in parentheses may hold spaces; the state follows its closing parenthesis.
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return '\0';
  return line[close + 2];
}

inline bool is_alive(pid_t pid) {
  char state = process_state(pid);
  return state != '\0' && state != 'Z' && state != 'X';
}

// A pid that named a process of ours a moment ago and now names none.
inline pid_t exited_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// Polls `condition` until it holds or `limit` passes; answers its last value.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Kills the process it holds when the test ends, whatever the test's outcome.
class KillAtEnd {
 public:
  KillAtEnd() = default;
  KillAtEnd(const KillAtEnd&) = delete;
  KillAtEnd& operator=(const KillAtEnd&) = delete;
  ~KillAtEnd() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  void hold(pid_t pid) { pid_ = pid; }

 private:
  pid_t pid_ = 0;
};

// Places the stand-in tool at `<dir>/binaries/vornmcp` and answers `dir`.
inline std::filesystem::path place_stand_in(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "binaries");
  fs::copy_file(fs::path(VORNMCP_TEST_FIXTURES) / "vornmcp", dir / "binaries" / "vornmcp",
                fs::copy_options::overwrite_existing);
  return dir;
}

}  // namespace vornmcp::testing
