/*
 * Starts the one permitted program as a child process, either run to its end with its output
 * collected, or left running while a reader thread turns its output into line events and a final
 * exit event. Both ways share the spawning, the poll loop and the reaping. The two tables and the
 * flags that guard signalling are kept under one mutex, while each child's standard input has its
 * own lock. Stopping kills the children still running and wakes the poll loops through a pipe;
 * destruction stops first, then waits for readers and unfinished executions.
 */
#include "plugins/sidecar_children.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/spawn_setup.hpp"
#include "platform/utf8.hpp"

extern char** environ;

namespace vornmcp {

// Held by shared pointer, so a reader or a writer can go on using it after its table entry is
// gone. The fields `exited` and `finished` are written under the table's lock.
struct SidecarChildren::Child {
  pid_t pid = 0;
  // Separate from the table's lock because a write to a full pipe can block for long, and other
  // children must stay reachable meanwhile.
  std::mutex stdin_lock;
  UniqueFd stdin_pipe;
  // Set before the child is reaped, under the table's lock: while it is false the pid still names
  // this child (at worst a zombie), so signalling it cannot hit an unrelated process.
  bool exited = false;
  // The reader has reported the end; its thread can be joined at once.
  bool finished = false;
  // Atomic because the reader checks it before each event without taking the table's lock.
  std::atomic<bool> released{false};
  std::thread reader;
};

namespace {

// The first end is for reading, the second for writing. O_CLOEXEC keeps both from leaking into
// other processes the panel starts; the copies made by dup2 in the child do not inherit the flag.
std::expected<std::pair<UniqueFd, UniqueFd>, std::string> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  return std::pair{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

struct Started {
  pid_t pid = 0;
  UniqueFd stdin_write;  // empty when standard input is the null device
  UniqueFd out_read;
  UniqueFd err_read;
};

// Returns the panel's ends of the pipes. The child's ends stay in the locals and go when this
// returns; a write end kept open here would keep the readers from ever seeing the end of the
// output.
std::expected<Started, std::string> start_child(const std::filesystem::path& program,
                                                std::span<const std::string> arguments,
                                                const ChildOptions& options, bool piped_stdin) {
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  std::optional<std::pair<UniqueFd, UniqueFd>> in;
  if (piped_stdin) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    in = std::move(*made);
  }

  std::string program_text = program.string();
  // The pointers borrow from `program_text` and `arguments`, which must stay unchanged until
  // posix_spawn returns. The list has to end in a null pointer.
  std::vector<char*> argv{program_text.data()};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (in) {
    posix_spawn_file_actions_adddup2(setup.actions(), in->first.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // The actions run in the child in the order they are added: the pipe ends must be copied to 0, 1
  // and 2 before everything from 3 upwards is closed.
  posix_spawn_file_actions_adddup2(setup.actions(), out->second.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(setup.actions(), err->second.get(), STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1);
  std::string directory = options.working_directory.string();
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(setup.actions(), directory.c_str());

  // Group 0 makes the child the leader of a new group whose id equals its pid. signal_group relies
  // on this to reach the child's own descendants as well.
  posix_spawnattr_setpgroup(setup.attributes(), 0);
  // Setting flags replaces earlier ones, so the signal flags and the group flag must go in
  // together.
  posix_spawnattr_setflags(setup.attributes(), setup.reset_signals() | POSIX_SPAWN_SETPGROUP);

  Started started;
  int error = ::posix_spawn(&started.pid, program_text.c_str(), setup.actions(), setup.attributes(), argv.data(),
                            environ);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (error != 0) return std::unexpected(os_error_text(error));
  if (in) started.stdin_write = std::move(in->second);
  started.out_read = std::move(out->first);
  started.err_read = std::move(err->first);
  return started;
}

// Reads both outputs until each has ended or `stop` becomes readable.
void pump(int out, int err, int stop, const std::function<void(ChildStream, std::string_view)>& sink) {
  pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {stop, POLLIN, 0}};
  const ChildStream streams[2] = {ChildStream::standard_output, ChildStream::standard_error};
  int open_streams = 2;
  char buffer[16384];
  while (open_streams > 0) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the outputs, so on a stop whatever is still in the pipes is dropped. The byte
    // is left unread, which keeps the pipe readable for every other loop polling it.
    if (fds[2].revents != 0) return;
    for (int i = 0; i < 2; ++i) {
      // A hang-up also sets revents, so remaining data is still read until read() returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sink(streams[i], std::string_view(buffer, static_cast<std::size_t>(got)));
      } else if (got == 0 || errno != EINTR) {
        // poll() skips entries with a negative descriptor, so an ended stream no longer wakes the
        // loop while the other one continues.
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
}

// Cuts a stream into lines; "\n" and "\r\n" both end one.
class LineSplitter {
 public:
  // Keeps an unfinished line for the next chunk. With "ab\r" and then "\ncd", the first call emits
  // nothing; the second finds the newline at 3, steps back over the "\r" to 2, emits "ab" and
  // keeps "cd". A lone "\n" emits an empty line.
  template <typename Emit>
  void feed(std::string_view chunk, Emit&& emit) {
    pending_.append(chunk);
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
      std::size_t stop = end > start && pending_[end - 1] == '\r' ? end - 1 : end;
      emit(pending_.substr(start, stop - start));
    }
    pending_.erase(0, start);
  }
  // Emits a last line that had no newline; output that ended in a newline leaves nothing to emit.
  template <typename Emit>
  void finish(Emit&& emit) {
    if (!pending_.empty()) emit(std::exchange(pending_, {}));
  }

 private:
  std::string pending_;
};

void signal_group(pid_t pid, int signal) {
  // The child may have left its group; then at least the child itself.
  if (::kill(-pid, signal) != 0) ::kill(pid, signal);
}

// write() to a pipe whose reader is gone raises SIGPIPE, which would end the panel; the signal is
// held back for this thread and taken away again, and EPIPE is reported instead.
std::expected<void, std::string> write_all_without_sigpipe(int fd, std::string_view bytes) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE that was pending before the write belongs to someone else and must not be consumed
  // below.
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);

  int error = 0;
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // A pipe may take only part of the bytes; the loop continues with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (error == EPIPE && !already_pending) {
    // A zero timeout takes the signal if it is there and does not wait otherwise. This must happen
    // before the old mask returns, or the signal would be delivered then.
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error != 0) return std::unexpected(os_error_text(error));
  return {};
}

std::string not_found_text(pid_t pid) { return "child process " + std::to_string(pid) + " not found"; }

}  // namespace

SidecarChildren::SidecarChildren(std::filesystem::path executable_dir) : executable_dir_(std::move(executable_dir)) {
  auto stop = make_pipe();
  if (stop) {
    stop_read_ = std::move(stop->first);
    stop_write_ = std::move(stop->second);
  }
}

// The threads are moved out under the lock but joined without it, since each reader needs the lock
// to finish. Executions run on their callers' threads and cannot be joined, so their table is
// awaited instead.
SidecarChildren::~SidecarChildren() {
  stop();
  std::vector<std::thread> readers;
  {
    std::lock_guard guard(mutex_);
    for (auto& [pid, child] : spawned_) readers.push_back(std::move(child->reader));
  }
  for (std::thread& reader : readers) {
    if (reader.joinable()) reader.join();
  }
  std::unique_lock lock(mutex_);
  executions_done_.wait(lock, [this] { return executing_.empty(); });
}

void SidecarChildren::stop() {
  std::lock_guard guard(mutex_);
  if (stopping_) return;
  // Children are started under this same lock, so a child is either already in a table and killed
  // below, or refused because this flag is set.
  stopping_ = true;
  for (auto* table : {&spawned_, &executing_}) {
    for (auto& [pid, child] : *table) {
      if (!child->exited) signal_group(pid, SIGKILL);
    }
  }
  if (stop_write_) {
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(stop_write_.get(), &byte, 1);
  }
}

std::expected<std::filesystem::path, std::string> SidecarChildren::resolve(std::string_view program) const {
  if (program != sidecar_program) {
    return std::unexpected("program " + std::string(program) + " is not permitted: only the sidecar " +
                           std::string(sidecar_program) + " may be run");
  }
  // Without the panel's folder the relative name would be looked up wherever the panel runs.
  if (executable_dir_.empty()) return std::unexpected(std::string("the panel's executable folder is unknown"));
  return executable_dir_ / sidecar_program;
}

// Waits in two steps: WNOWAIT leaves the child a zombie, so its pid cannot be reused until
// `exited` is set; only then does waitpid reap it. An exit with code 3 gives code 3, a death by
// SIGKILL gives signal 9. Must be called without the table's lock.
ChildExit SidecarChildren::await_exit(Child& child) {
  siginfo_t info{};
  int result;
  while ((result = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard guard(mutex_);
    child.exited = true;
  }
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  ChildExit exit;
  if (result == 0 && info.si_code == CLD_EXITED) {
    exit.code = info.si_status;
  } else if (result == 0 && (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)) {
    exit.signal = info.si_status;
  } else if (WIFEXITED(status)) {
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  return exit;
}

// Blocks the calling thread until both outputs have ended and the child has exited. Reading comes
// first because a child facing a full pipe would not get to its exit.
std::expected<ChildOutput, std::string> SidecarChildren::execute(std::string_view program,
                                                                 std::span<const std::string> arguments,
                                                                 const ChildOptions& options) {
  auto path = resolve(program);
  if (!path) return std::unexpected(path.error());

  auto child = std::make_shared<Child>();
  Started started;
  {
    std::lock_guard guard(mutex_);
    if (stopping_) return std::unexpected(std::string("the application is ending"));
    auto made = start_child(*path, arguments, options, false);
    if (!made) return std::unexpected(made.error());
    started = std::move(*made);
    child->pid = started.pid;
    executing_.emplace(started.pid, child);
  }

  // Indexed by the stream's value, so standard output must be 0 and standard error 1. Invalid
  // UTF-8 is replaced only once all is collected, so a character split between two chunks stays
  // whole.
  std::string collected[2];
  pump(started.out_read.get(), started.err_read.get(), stop_read_.get(),
       [&](ChildStream stream, std::string_view chunk) { collected[static_cast<int>(stream)].append(chunk); });
  ChildOutput output;
  output.exit = await_exit(*child);
  output.standard_output = utf8::replace_invalid(collected[0]);
  output.standard_error = utf8::replace_invalid(collected[1]);

  std::lock_guard guard(mutex_);
  executing_.erase(child->pid);
  // Notified with the lock held, so a waiting destructor cannot go on and destroy the condition
  // variable during the call.
  executions_done_.notify_all();
  return output;
}

std::expected<pid_t, std::string> SidecarChildren::spawn(std::string_view program,
                                                         std::span<const std::string> arguments,
                                                         const ChildOptions& options, ChildEvents events) {
  auto path = resolve(program);
  if (!path) return std::unexpected(path.error());
  collect_finished();

  std::shared_ptr<Child> earlier;
  pid_t pid = 0;
  {
    std::lock_guard guard(mutex_);
    if (stopping_) return std::unexpected(std::string("the application is ending"));
    auto started = start_child(*path, arguments, options, true);
    if (!started) return std::unexpected(started.error());
    pid = started->pid;
    auto child = std::make_shared<Child>();
    child->pid = pid;
    child->stdin_pipe = std::move(started->stdin_write);
    // A reaped child whose reader has not finished yet may have left its pid to this one.
    if (auto old = spawned_.find(pid); old != spawned_.end()) earlier = std::move(old->second);
    spawned_[pid] = child;
    // Line events need no lock, so the first may arrive before the caller has received the pid.
    child->reader = std::thread(&SidecarChildren::read_spawned, this, child, std::move(started->out_read),
                                std::move(started->err_read), std::move(events));
  }
  // Joined after the lock is dropped, because the earlier reader takes it to finish.
  if (earlier && earlier->reader.joinable()) earlier->reader.join();
  return pid;
}

// Runs on the child's reader thread. After a release it goes on draining the output without
// reporting it, so the child does not stall on a full pipe, and it still reaps the child.
void SidecarChildren::read_spawned(std::shared_ptr<Child> child, UniqueFd out, UniqueFd err, ChildEvents events) {
  LineSplitter lines[2];
  auto emit_line = [&](ChildStream stream) {
    return [&, stream](std::string line) {
      if (!child->released && events.line) events.line(stream, utf8::replace_invalid(line));
    };
  };
  pump(out.get(), err.get(), stop_read_.get(), [&](ChildStream stream, std::string_view chunk) {
    lines[static_cast<int>(stream)].feed(chunk, emit_line(stream));
  });
  lines[0].finish(emit_line(ChildStream::standard_output));
  lines[1].finish(emit_line(ChildStream::standard_error));
  ChildExit exit = await_exit(*child);
  // Called without the table's lock, so the callback may use methods that take it. `finished`
  // follows last, which leaves the thread almost nothing to do when it is joined.
  if (!child->released && events.terminated) events.terminated(exit);
  std::lock_guard guard(mutex_);
  child->finished = true;
}

// Called on each spawn, so ended children stay in the table until the next one starts or the
// object goes.
void SidecarChildren::collect_finished() {
  std::vector<std::thread> done;
  {
    std::lock_guard guard(mutex_);
    for (auto it = spawned_.begin(); it != spawned_.end();) {
      if (it->second->finished) {
        done.push_back(std::move(it->second->reader));
        it = spawned_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& reader : done) {
    if (reader.joinable()) reader.join();
  }
}

// A released child counts as not found even while it runs. The child may still end after this
// returns; a write then reports the broken pipe.
std::expected<std::shared_ptr<SidecarChildren::Child>, std::string> SidecarChildren::running_child(pid_t pid) {
  std::lock_guard guard(mutex_);
  auto found = spawned_.find(pid);
  if (found == spawned_.end() || found->second->released) return std::unexpected(not_found_text(pid));
  if (found->second->exited) return std::unexpected("child process " + std::to_string(pid) + " has ended");
  return found->second;
}

std::expected<void, std::string> SidecarChildren::write(pid_t pid, std::string_view bytes) {
  auto child = running_child(pid);
  if (!child) return std::unexpected(child.error());
  // Keeps the bytes of concurrent writes apart and prevents a release from closing the pipe in the
  // middle of one.
  std::lock_guard guard((*child)->stdin_lock);
  if (!(*child)->stdin_pipe) {
    return std::unexpected("standard input of child process " + std::to_string(pid) + " is closed");
  }
  return write_all_without_sigpipe((*child)->stdin_pipe.get(), bytes);
}

// The lock is held from the check of `exited` to the signal, so the pid cannot be reaped in
// between. The reader then reports the end as for any other exit.
std::expected<void, std::string> SidecarChildren::kill(pid_t pid) {
  std::lock_guard guard(mutex_);
  auto found = spawned_.find(pid);
  if (found == spawned_.end() || found->second->released) return std::unexpected(not_found_text(pid));
  if (found->second->exited) return std::unexpected("child process " + std::to_string(pid) + " has ended");
  signal_group(pid, SIGKILL);
  return {};
}

// Gives up the caller's hold on the child without killing it: events cease and its input ends. It
// stays in the table until its reader finishes, so stop() still reaches it.
std::expected<void, std::string> SidecarChildren::release(pid_t pid) {
  std::shared_ptr<Child> child;
  {
    std::lock_guard guard(mutex_);
    auto found = spawned_.find(pid);
    if (found == spawned_.end() || found->second->released) return std::unexpected(not_found_text(pid));
    child = found->second;
    child->released = true;
  }
  // Taken after the table's lock is dropped, since a write in progress may hold it for long.
  std::lock_guard guard(child->stdin_lock);
  child->stdin_pipe.reset();
  return {};
}

}  // namespace vornmcp
