#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/spawn_setup.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace vornmcp {
namespace {

using Clock = std::chrono::steady_clock;

int exit_status_of(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

std::string limit_text(const std::string& program, std::chrono::milliseconds limit) {
  return program + " did not finish within " + std::to_string(limit.count()) + " ms and was stopped";
}

}  // namespace

std::expected<ProcessOutput, std::string> run_process(std::span<const std::string> argv, RunOptions options) {
  if (argv.empty()) return std::unexpected(os_error_text(EINVAL));

  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  SpawnSetup setup;
  // The children of a GUI process must not inherit its blocked or ignored signals.
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigmask(setup.attributes(), &no_signals);
  posix_spawnattr_setsigdefault(setup.attributes(), &default_signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;

  UniqueFd out_read, out_write, err_read, err_write;
  if (!options.inherit_streams) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
    out_read.reset(out[0]);
    out_write.reset(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
    err_read.reset(err[0]);
    err_write.reset(err[1]);
    posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(setup.actions(), out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(setup.actions(), err_write.get(), STDERR_FILENO);
    // Its own process group, so a child that outlives its limit is killed with everything it started.
    posix_spawnattr_setpgroup(setup.attributes(), 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(setup.attributes(), flags);

  pid_t pid = 0;
  int spawn_error = ::posix_spawnp(&pid, arguments[0], setup.actions(), setup.attributes(), arguments.data(), environ);
  if (spawn_error != 0) return std::unexpected(os_error_text(spawn_error));
  out_write.reset();
  err_write.reset();

  const Clock::time_point deadline = Clock::now() + options.time_limit;
  auto remaining_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
  };
  auto kill_and_reap = [&] {
    ::kill(options.inherit_streams ? pid : -pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };

  ProcessOutput output;
  std::string* sinks[2] = {&output.standard_output, &output.standard_error};
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  int open_streams = options.inherit_streams ? 0 : 2;
  char buffer[16384];
  while (open_streams > 0) {
    int timeout = remaining_ms();
    if (timeout == 0) {
      kill_and_reap();
      return std::unexpected(limit_text(argv[0], options.time_limit));
    }
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) {
      int error = errno;
      kill_and_reap();
      return std::unexpected(os_error_text(error));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }

  // The streams are closed; the child may still be running, so its exit is awaited under the same limit.
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      output.exit_status = exit_status_of(status);
      return output;
    }
    if (done < 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
    if (remaining_ms() == 0) {
      kill_and_reap();
      return std::unexpected(limit_text(argv[0], options.time_limit));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace vornmcp
