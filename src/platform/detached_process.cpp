#include "platform/detached_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/spawn_setup.hpp"

extern char** environ;

namespace vornmcp {
std::expected<pid_t, std::string> start_detached_process(const std::filesystem::path& program,
                                                         std::span<const std::string> arguments) {
  std::vector<char*> argv;
  std::string program_text = program.string();
  argv.push_back(program_text.data());
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(setup.actions(), fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  // A long-lived child must not keep the panel's other descriptors (sockets, pipes of other children) open.
  posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1);

  posix_spawnattr_setflags(setup.attributes(), setup.reset_signals() | POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  // glibc reports a failed exec (missing file, no execute permission) as the return value.
  int error = ::posix_spawn(&pid, program_text.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
  if (error != 0) return std::unexpected(os_error_text(error));

  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace vornmcp
