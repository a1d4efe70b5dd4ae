#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/environment.hpp"
#include "platform/os_error.hpp"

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

// A new pipe's reading end into `read`, its writing end into `write`.
std::expected<void, std::string> connect_pipe(UniqueFd& read, UniqueFd& write) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  read.reset(ends[0]);
  write.reset(ends[1]);
  return {};
}

// The child's ends of the pipes the request asked for.
struct ChildEnds {
  UniqueFd input, output, error;
};

std::expected<pid_t, std::string> posix_spawn_child(const SpawnRequest& request, const ChildEnds& ends, char** argv,
                                                   char** environment) {
  SpawnSetup setup;
  if (request.input == ChildStreams::piped) {
    posix_spawn_file_actions_adddup2(setup.actions(), ends.input.get(), STDIN_FILENO);
  } else if (request.input == ChildStreams::null_device) {
    posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (request.output == ChildStreams::piped) {
    posix_spawn_file_actions_adddup2(setup.actions(), ends.output.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(setup.actions(), ends.error.get(), STDERR_FILENO);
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

  pid_t pid = 0;
  // glibc reports a failed exec (missing file, no execute permission) as the return value.
  const int error = request.search_path ? ::posix_spawnp(&pid, argv[0], setup.actions(), setup.attributes(), argv, environment)
                                        : ::posix_spawn(&pid, argv[0], setup.actions(), setup.attributes(), argv, environment);
  if (error != 0) return std::unexpected(os_error_text(error));
  return pid;
}

// In the forked child: puts `fd` at `target` for the program to keep.
bool place_descriptor(int fd, int target) {
  if (fd == target) return ::fcntl(target, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

bool place_null_device(int target, int flags) {
  const int fd = ::open("/dev/null", flags);
  if (fd < 0) return false;
  if (fd == target) return true;
  const bool placed = ::dup2(fd, target) == target;
  ::close(fd);
  return placed;
}

// In the forked child, where only async-signal-safe calls may be made: sets the child up as
// posix_spawn_child does, plus the parent-death signal, and runs the program. Never returns; an
// errno that stops it is written to `report`.
[[noreturn]] void become_program(const SpawnRequest& request, const ChildEnds& ends, char** argv, char** environment,
                                 int report, pid_t panel, const char* directory, int descriptor_limit) {
  auto fail = [report] {
    const int error = errno;
    [[maybe_unused]] ssize_t ignored = ::write(report, &error, sizeof error);
    ::_exit(127);
  };
  if (request.group == ChildGroup::own_group && ::setpgid(0, 0) != 0) fail();
  if (request.group == ChildGroup::own_session && ::setsid() < 0) fail();
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  // The panel may have ended before the line above; then nobody would send the signal.
  if (::getppid() != panel) ::_exit(127);

  bool placed = true;
  if (request.input == ChildStreams::piped) placed = place_descriptor(ends.input.get(), STDIN_FILENO);
  if (request.input == ChildStreams::null_device) placed = place_null_device(STDIN_FILENO, O_RDONLY);
  if (placed && request.output == ChildStreams::piped) {
    placed = place_descriptor(ends.output.get(), STDOUT_FILENO) && place_descriptor(ends.error.get(), STDERR_FILENO);
  }
  if (placed && request.output == ChildStreams::null_device) {
    placed = place_null_device(STDOUT_FILENO, O_WRONLY) && place_null_device(STDERR_FILENO, O_WRONLY);
  }
  if (!placed) fail();
  // Everything else closes at exec; `report` (close-on-exec already) stays usable until then.
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    // Kernels before 5.11 lack the flag: marked one by one.
    for (int fd = STDERR_FILENO + 1; fd < descriptor_limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (directory != nullptr && ::chdir(directory) != 0) fail();

  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &default_action, nullptr);
  }
  sigset_t no_signals;
  sigemptyset(&no_signals);
  ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);

  ::execve(argv[0], argv, environment);
  fail();
  ::_exit(127);
}

std::expected<pid_t, std::string> fork_and_exec(const SpawnRequest& request, const ChildEnds& ends, char** argv,
                                                char** environment) {
  // A name would need a PATH search, which cannot be done safely between fork and exec.
  if (request.search_path || request.program.find('/') == std::string::npos) {
    return std::unexpected(os_error_text(EINVAL));
  }
  // The child writes the errno of a failed set-up or exec here; a clean exec closes it unwritten.
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());
  const std::string directory = request.working_directory.native();
  const pid_t panel = ::getpid();
  rlimit descriptors{};
  const int descriptor_limit =
      ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY
          ? static_cast<int>(std::min<rlim_t>(descriptors.rlim_cur, 1 << 20))
          : 1 << 16;

  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(os_error_text(errno));
  if (pid == 0) {
    become_program(request, ends, argv, environment, report->second.get(), panel, directory.empty() ? nullptr : directory.c_str(),
                   descriptor_limit);
  }
  report->second.reset();
  int error = 0;
  ssize_t got;
  while ((got = ::read(report->first.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof error)) {
    reap(pid);
    return std::unexpected(os_error_text(error));
  }
  return pid;
}

}  // namespace

std::expected<SpawnedChild, std::string> spawn_child(const SpawnRequest& request) {
  SpawnedChild child;
  // The child's ends; closed here once it has started.
  ChildEnds ends;
  if (request.input == ChildStreams::piped) {
    if (auto made = connect_pipe(ends.input, child.input); !made) return std::unexpected(made.error());
  }
  if (request.output == ChildStreams::piped) {
    if (auto made = connect_pipe(child.output, ends.output); !made) return std::unexpected(made.error());
    if (auto made = connect_pipe(child.error, ends.error); !made) return std::unexpected(made.error());
  }

  std::vector<char*> argv{const_cast<char*>(request.program.c_str())};
  for (const std::string& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Built before a fork: the forked child may not allocate.
  std::vector<char*> environment;
  if (request.environment) {
    for (const std::string& entry : *request.environment) environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);
  } else {
    environment = environment_for_children();
  }

  auto pid = request.die_with_panel ? fork_and_exec(request, ends, argv.data(), environment.data())
                                    : posix_spawn_child(request, ends, argv.data(), environment.data());
  if (!pid) return std::unexpected(pid.error());
  child.pid = *pid;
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
  try {
    std::thread([pid = child->pid, on_exit = std::move(on_exit)] {
      const ChildExit exit = wait_for_exit(pid, true);
      if (on_exit) on_exit(exit);
      reap(pid);
    }).detach();
  } catch (const std::system_error& error) {
    // Without a thread to wait for it, nobody would notice its end or reap it.
    signal_process_group(child->pid, SIGKILL);
    reap(child->pid);
    return std::unexpected(os_error_text(error.code().value()));
  }
  return child->pid;
}

}  // namespace vornmcp
