#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/os_error.hpp"

extern char** environ;

namespace vornmcp {
namespace {

using Clock = std::chrono::steady_clock;

// Owns the file actions and attributes of one posix_spawn call.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

std::expected<std::pair<UniqueFd, UniqueFd>, std::string> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  return std::pair{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

ChildExit exit_of(int wait_status) {
  ChildExit exit;
  if (WIFEXITED(wait_status)) exit.code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) exit.signal = WTERMSIG(wait_status);
  return exit;
}

std::string limit_text(const std::string& program, std::chrono::milliseconds limit) {
  return program + " did not finish within " + std::to_string(limit.count()) + " ms and was stopped";
}

}  // namespace

std::expected<SpawnedChild, std::string> spawn_child(const SpawnRequest& request) {
  SpawnSetup setup;
  SpawnedChild child;
  // The child's ends; closed here once it has started.
  UniqueFd child_input, child_output, child_error;

  if (request.input == ChildStreams::piped) {
    auto pipe = make_pipe();
    if (!pipe) return std::unexpected(pipe.error());
    child_input = std::move(pipe->first);
    child.input = std::move(pipe->second);
    posix_spawn_file_actions_adddup2(setup.actions(), child_input.get(), STDIN_FILENO);
  } else if (request.input == ChildStreams::null_device) {
    posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (request.output == ChildStreams::piped) {
    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    child.output = std::move(out->first);
    child_output = std::move(out->second);
    child.error = std::move(err->first);
    child_error = std::move(err->second);
    posix_spawn_file_actions_adddup2(setup.actions(), child_output.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(setup.actions(), child_error.get(), STDERR_FILENO);
  } else if (request.output == ChildStreams::null_device) {
    posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(setup.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Sockets, the web engine's pipes and other children's pipes are none of the child's business.
  posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1);
  const std::string directory = request.working_directory.native();
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(setup.actions(), directory.c_str());

  // The child starts with no blocked signals and every signal at its default action: the panel's
  // own (GTK ignores SIGPIPE) are not the child's business.
  sigset_t no_signals, every_signal;
  sigemptyset(&no_signals);
  sigfillset(&every_signal);
  sigdelset(&every_signal, SIGKILL);
  sigdelset(&every_signal, SIGSTOP);
  posix_spawnattr_setsigmask(setup.attributes(), &no_signals);
  posix_spawnattr_setsigdefault(setup.attributes(), &every_signal);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.group == ChildGroup::own_group) {
    posix_spawnattr_setpgroup(setup.attributes(), 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  } else if (request.group == ChildGroup::own_session) {
    flags |= POSIX_SPAWN_SETSID;
  }
  posix_spawnattr_setflags(setup.attributes(), flags);

  std::vector<char*> argv{const_cast<char*>(request.program.c_str())};
  for (const std::string& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (request.environment) {
    for (const std::string& entry : *request.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  char** const environment = request.environment ? envp.data() : environ;
  // glibc reports a failed exec (missing file, no execute permission) as the return value.
  const int error =
      request.search_path
          ? ::posix_spawnp(&child.pid, argv[0], setup.actions(), setup.attributes(), argv.data(), environment)
          : ::posix_spawn(&child.pid, argv[0], setup.actions(), setup.attributes(), argv.data(), environment);
  if (error != 0) return std::unexpected(os_error_text(error));
  return child;
}

PumpEnd pump_output(int output, int error, int stop, std::optional<Clock::time_point> deadline,
                    const std::function<void(ChildStream, std::string_view)>& sink) {
  pollfd fds[3] = {{output, POLLIN, 0}, {error, POLLIN, 0}, {stop, POLLIN, 0}};
  const ChildStream streams[2] = {ChildStream::standard_output, ChildStream::standard_error};
  int open_streams = (output >= 0) + (error >= 0);
  char buffer[16384];
  while (open_streams > 0) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return PumpEnd::timed_out;
      timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    if (::poll(fds, 3, timeout) < 0) {
      if (errno == EINTR) continue;
      return PumpEnd::stopped;
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) return PumpEnd::stopped;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sink(streams[i], std::string_view(buffer, static_cast<std::size_t>(got)));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  return PumpEnd::finished;
}

ChildExit wait_for_exit(pid_t pid, bool leave_zombie) {
  if (leave_zombie) {
    siginfo_t info{};
    int result;
    while ((result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
    }
    ChildExit exit;
    if (result == 0 && info.si_code == CLD_EXITED) exit.code = info.si_status;
    if (result == 0 && (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)) exit.signal = info.si_status;
    return exit;
  }
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return done == pid ? exit_of(status) : ChildExit{};
}

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void signal_process_group(pid_t pid, int signal) {
  if (::kill(-pid, signal) != 0) ::kill(pid, signal);
}

std::expected<void, std::string> write_to_child(int fd, std::string_view bytes) {
  // SIGPIPE is held back for this thread while it writes, and one raised by the write is taken
  // away again; one that was already pending stays for whoever was meant to see it.
  sigset_t pipe_signal, previous, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  int error = 0;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (error == EPIPE && !already_pending) {
    const timespec now{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error != 0) return std::unexpected(os_error_text(error));
  return {};
}

std::expected<ProcessOutput, std::string> run_process(std::span<const std::string> argv, RunOptions options) {
  if (argv.empty()) return std::unexpected(os_error_text(EINVAL));
  const ChildStreams streams = options.inherit_streams ? ChildStreams::inherited : ChildStreams::piped;
  auto child = spawn_child({.program = argv[0],
                            .arguments = argv.subspan(1),
                            .search_path = true,
                            .input = options.inherit_streams ? ChildStreams::inherited : ChildStreams::null_device,
                            .output = streams,
                            // A child on the panel's terminal stays in the panel's group so it can read
                            // from it; every other one is killed with all it started.
                            .group = options.inherit_streams ? ChildGroup::panel : ChildGroup::own_group,
                            .working_directory = {}});
  if (!child) return std::unexpected(child.error());

  const Clock::time_point deadline = Clock::now() + options.time_limit;
  auto kill_and_reap = [&] {
    if (options.inherit_streams) {
      ::kill(child->pid, SIGKILL);
    } else {
      signal_process_group(child->pid, SIGKILL);
    }
    reap(child->pid);
  };

  ProcessOutput output;
  if (!options.inherit_streams) {
    const PumpEnd end = pump_output(child->output.get(), child->error.get(), -1, deadline,
                                    [&output](ChildStream stream, std::string_view chunk) {
                                      (stream == ChildStream::standard_output ? output.standard_output
                                                                              : output.standard_error)
                                          .append(chunk);
                                    });
    if (end != PumpEnd::finished) {
      kill_and_reap();
      return std::unexpected(limit_text(argv[0], options.time_limit));
    }
  }

  // The streams are closed; the child may still be running, so its exit is awaited under the same limit.
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(child->pid, &status, WNOHANG);
    if (done == child->pid) {
      output.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return output;
    }
    if (done < 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
    if (Clock::now() >= deadline) {
      kill_and_reap();
      return std::unexpected(limit_text(argv[0], options.time_limit));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::expected<pid_t, std::string> start_detached_process(const std::filesystem::path& program,
                                                         std::span<const std::string> arguments,
                                                         std::function<void(ChildExit)> on_exit) {
  auto child = spawn_child({.program = program.native(),
                            .arguments = arguments,
                            .input = ChildStreams::null_device,
                            .output = ChildStreams::null_device,
                            .group = ChildGroup::own_session,
                            .working_directory = {}});
  if (!child) return std::unexpected(child.error());
  std::thread([pid = child->pid, on_exit = std::move(on_exit)] {
    const ChildExit exit = wait_for_exit(pid);
    if (on_exit) on_exit(exit);
  }).detach();
  return child->pid;
}

}  // namespace vornmcp
