#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/child_process.hpp"
#include "platform/unique_fd.hpp"

namespace vornmcp {

// The one program the page may run, relative to the folder of the running executable.
inline constexpr std::string_view bundled_tool = "binaries/vornmcp";

struct ChildOutput {
  ChildExit exit;
  // As UTF-8, each invalid sequence replaced by U+FFFD.
  std::string standard_output;
  std::string standard_error;
};

// Where a spawned child's output lines (without their line end, as UTF-8) and its end are reported;
// both are called on the child's own reader thread.
struct ChildEvents {
  std::function<void(ChildStream stream, std::string line)> line;
  std::function<void(ChildExit exit)> terminated;
};

struct ChildOptions {
  // Absolute folder the child starts in; the panel's own when empty.
  std::filesystem::path working_directory;
};

// The page's child processes: only the bundled tool, with any arguments. Each child runs in a
// process group of its own so that killing it also ends what it started; a child's output is
// always read to its end, so it never blocks on a full pipe. Children still running when this is
// destroyed are killed, and destruction waits for their readers and for running executions. A
// child also gets SIGKILL when the thread that started it ends, so a panel that is killed leaves
// none behind; start them from threads that live as long as the panel (the task runner's workers).
class PageChildren {
 public:
  explicit PageChildren(std::filesystem::path executable_dir);
  PageChildren(const PageChildren&) = delete;
  PageChildren& operator=(const PageChildren&) = delete;
  ~PageChildren();

  // The bundled tool's path for `program`; any other program is refused.
  std::expected<std::filesystem::path, std::string> resolve(std::string_view program) const;

  // Runs the program to its end with standard input at end of input, collecting both outputs.
  std::expected<ChildOutput, std::string> execute(std::string_view program, std::span<const std::string> arguments,
                                                  const ChildOptions& options);

  // Starts the program with piped standard input and reports its output and end to `events`;
  // answers its pid, which names it in the calls below.
  std::expected<pid_t, std::string> spawn(std::string_view program, std::span<const std::string> arguments,
                                          const ChildOptions& options, ChildEvents events);

  std::expected<void, std::string> write(pid_t pid, std::string_view bytes);
  // Ends the child and its process group with SIGKILL.
  std::expected<void, std::string> kill(pid_t pid);
  // Lets go of the child: closes its standard input and stops reporting its events. It runs on,
  // its output is still read and dropped, and it is reaped when it ends.
  std::expected<void, std::string> release(pid_t pid);

  // Kills every child still running, makes their readers stop and refuses new children. The
  // destructor does this too; the panel calls it at exit while answers may still be pending.
  void stop();

 private:
  struct Child;

  std::expected<std::shared_ptr<Child>, std::string> running_child(pid_t pid);
  ChildExit await_exit(Child& child);
  void read_spawned(std::shared_ptr<Child> child, UniqueFd out, UniqueFd err, ChildEvents events);
  void collect_finished();

  std::filesystem::path executable_dir_;
  // Readable once stopping begins, so every reader stops waiting for output.
  UniqueFd stop_read_, stop_write_;

  std::mutex mutex_;
  std::condition_variable executions_done_;
  bool stopping_ = false;
  std::map<pid_t, std::shared_ptr<Child>> spawned_;
  std::map<pid_t, std::shared_ptr<Child>> executing_;
};

}  // namespace vornmcp
