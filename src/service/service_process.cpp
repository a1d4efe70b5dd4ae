#include "service/service_process.hpp"

#include <signal.h>

#include <charconv>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files.hpp"
#include "platform/unique_fd.hpp"
#elif defined(__APPLE__)
#include <libproc.h>
#include <sys/proc.h>
#include <sys/proc_info.h>
#include <sys/sysctl.h>

#include <cstring>
#else
#error "the service's process cannot be recognised on this system"
#endif

namespace vornmcp {
namespace {

constexpr std::string_view tool_name = "vornmcp";

std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The pieces of a NUL-separated list; the final NUL ends the last piece and opens none.
std::vector<std::string> split_at_nul(std::string_view bytes) {
  std::vector<std::string> pieces;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\0');
    pieces.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return pieces;
}

#if defined(__linux__)

constexpr std::size_t stat_limit = 4096;
// Far above any command line the tool is started with; a longer one is not the service.
constexpr std::size_t command_line_limit = std::size_t{256} << 10;

struct ProcessStat {
  char state = '\0';
  pid_t process_group = 0;
  std::uint64_t start_time = 0;
};

std::string proc_file(pid_t pid, std::string_view name) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(name);
}

// /proc/<pid>/stat: the state (field 3), the process group (field 5) and the start time (field 22).
std::optional<ProcessStat> read_stat(pid_t pid) {
  auto text = read_regular_file(proc_file(pid, "stat"), stat_limit);
  if (!text) return std::nullopt;
  // The command name in parentheses may hold spaces and parentheses; the fields follow the last ')'.
  const std::size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(*text).substr(close + 1);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  ProcessStat stat{.state = fields[0][0]};
  const std::string_view group = fields[2];
  if (std::from_chars(group.data(), group.data() + group.size(), stat.process_group).ec != std::errc{})
    return std::nullopt;
  const std::string_view start_time = fields[19];
  auto [end, error] = std::from_chars(start_time.data(), start_time.data() + start_time.size(), stat.start_time);
  if (error != std::errc{} || end != start_time.data() + start_time.size()) return std::nullopt;
  return stat;
}

bool has_ended(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// The target of /proc/<pid>/exe; nothing when it cannot be read (another user's process, a
// kernel thread, a zombie).
std::optional<std::string> executable_of(pid_t pid) {
  const std::string link = proc_file(pid, "exe");
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    if (target.size() >= std::size_t{64} << 10) return std::nullopt;
    target.resize(target.size() * 4);
  }
}

// The real user id from /proc/<pid>/status ("Uid:\treal\teffective\tsaved\tfs").
std::optional<uid_t> real_user_of(pid_t pid) {
  const auto status = read_regular_file(proc_file(pid, "status"), stat_limit * 4);
  if (!status) return std::nullopt;
  const std::size_t at = status->find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*status).substr(at + 5);
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
  uid_t user = 0;
  if (std::from_chars(rest.data(), rest.data() + rest.size(), user).ec != std::errc{}) return std::nullopt;
  return user;
}

// The "#!" line of `script` (relative to the process's working folder), its interpreter resolved to
// the file it names. Only the first bytes are read, without blocking: the argument may be anything.
std::optional<std::string> script_interpreter(pid_t pid, std::string_view script) {
  const std::string path = script.starts_with('/') ? std::string(script) : proc_file(pid, "cwd/") + std::string(script);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  char head[256];
  const ssize_t got = ::pread(fd.get(), head, sizeof head, 0);
  if (got < 3 || head[0] != '#' || head[1] != '!') return std::nullopt;
  std::string_view line(head + 2, static_cast<std::size_t>(got) - 2);
  line = line.substr(0, line.find('\n'));
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find_first_of(" \t\r"), line.size());
    words.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  if (words.empty()) return std::nullopt;
  if (file_name(words[0]) == "env") {
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (!words[i].starts_with('-')) return std::string(words[i]);
    }
    return std::nullopt;
  }
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(std::string(words[0]), error);
  return error ? std::string(words[0]) : resolved.string();
}

#elif defined(__APPLE__)

// argc, the executable's path, NUL padding, then argv[0..argc) from KERN_PROCARGS2.
std::optional<std::vector<std::string> > arguments_of(pid_t pid) {
  int query[3] = {CTL_KERN, KERN_PROCARGS2, pid};
  std::size_t size = 0;
  if (::sysctl(query, 3, nullptr, &size, nullptr, 0) != 0 || size < sizeof(int)) return std::nullopt;
  std::string buffer(size, '\0');
  if (::sysctl(query, 3, buffer.data(), &size, nullptr, 0) != 0 || size < sizeof(int)) return std::nullopt;
  buffer.resize(size);
  int count = 0;
  std::memcpy(&count, buffer.data(), sizeof count);
  std::size_t at = buffer.find('\0', sizeof count);
  if (at == std::string::npos) return std::nullopt;
  at = buffer.find_first_not_of('\0', at);
  if (at == std::string::npos) return std::nullopt;
  std::vector<std::string> arguments = split_at_nul(std::string_view(buffer).substr(at));
  if (arguments.size() > static_cast<std::size_t>(count)) arguments.resize(static_cast<std::size_t>(count));
  return arguments;
}

// Microseconds since the epoch; nothing for a zombie or a process that cannot be asked.
std::optional<std::uint64_t> start_time_of(pid_t pid) {
  proc_bsdinfo info{};
  if (::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != static_cast<int>(sizeof info))
    return std::nullopt;
  if (info.pbi_status == SZOMB) return std::nullopt;
  return static_cast<std::uint64_t>(info.pbi_start_tvsec) * 1000000 + info.pbi_start_tvusec;
}

#endif

}  // namespace

bool runs_the_service(std::optional<std::string_view> executable, std::span<const std::string> arguments,
                      const ScriptInterpreter& interpreter_of) {
  if (arguments.empty() || !executable) return false;
  std::string_view file = *executable;
  // The link of a process whose file was replaced (the tool updated while it runs).
  if (file.ends_with(" (deleted)")) file.remove_suffix(std::string_view(" (deleted)").size());
  std::size_t tool = arguments.size();
  if (file_name(file) == tool_name) {
    tool = 0;
  } else {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      if (arguments[i].starts_with('-')) continue;
      if (file_name(arguments[i]) != tool_name || !interpreter_of) break;
      // Only a script whose own first line names this executable: otherwise the tool's name is a
      // mere argument of some other program.
      const std::optional<std::string> interpreter = interpreter_of(arguments[i]);
      if (interpreter && file_name(*interpreter) == file_name(file)) tool = i;
      break;
    }
  }
  if (tool == arguments.size()) return false;
  for (std::size_t i = tool + 1; i < arguments.size(); ++i) {
    if (arguments[i] == "serve") return true;
  }
  return false;
}

ServiceOwner this_process_owner() { return {.user = ::getuid(), .process_group = ::getpgrp()}; }

#if defined(__linux__)

std::optional<ServiceProcess> identify_service_process(pid_t pid, const ServiceOwner& owner) {
  // kill() gives 0 and negative pids a meaning of their own.
  if (pid <= 0 || ::kill(pid, 0) != 0) return std::nullopt;
  const auto before = read_stat(pid);
  if (!before || has_ended(before->state)) return std::nullopt;
  // A user who may signal anyone's processes (root) must still not take another user's service.
  const std::optional<uid_t> user = real_user_of(pid);
  if (!user || *user != owner.user || before->process_group == owner.process_group) return std::nullopt;
  const auto command_line = read_regular_file(proc_file(pid, "cmdline"), command_line_limit);
  if (!command_line) return std::nullopt;
  const std::optional<std::string> executable = executable_of(pid);
  const auto interpreter_of = [pid](std::string_view script) { return script_interpreter(pid, script); };
  if (!runs_the_service(executable, split_at_nul(*command_line), interpreter_of)) return std::nullopt;
  // The files above could belong to a later process that took over the pid meanwhile.
  const auto after = read_stat(pid);
  if (!after || after->start_time != before->start_time || has_ended(after->state)) return std::nullopt;
  return ServiceProcess{.pid = pid, .start_time = before->start_time};
}

std::optional<std::uint64_t> process_start_time(pid_t pid) {
  const auto stat = pid > 0 ? read_stat(pid) : std::nullopt;
  if (!stat || has_ended(stat->state)) return std::nullopt;
  return stat->start_time;
}

bool still_running(const ServiceProcess& process) {
  const auto stat = read_stat(process.pid);
  return stat && stat->start_time == process.start_time && !has_ended(stat->state);
}

#elif defined(__APPLE__)

std::optional<ServiceProcess> identify_service_process(pid_t pid, const ServiceOwner& owner) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return std::nullopt;
  const auto before = start_time_of(pid);
  if (!before) return std::nullopt;
  proc_bsdinfo info{};
  if (::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != static_cast<int>(sizeof info))
    return std::nullopt;
  if (info.pbi_ruid != owner.user || static_cast<pid_t>(info.pbi_pgid) == owner.process_group) return std::nullopt;
  char path[PROC_PIDPATHINFO_MAXSIZE];
  std::optional<std::string_view> executable;
  if (::proc_pidpath(pid, path, sizeof path) > 0) executable = path;
  const auto arguments = arguments_of(pid);
  // No script check here yet: only the tool's own executable counts.
  if (!arguments || !runs_the_service(executable, *arguments, {})) return std::nullopt;
  if (start_time_of(pid) != before) return std::nullopt;
  return ServiceProcess{.pid = pid, .start_time = *before};
}

bool still_running(const ServiceProcess& process) { return start_time_of(process.pid) == process.start_time; }

std::optional<std::uint64_t> process_start_time(pid_t pid) { return pid > 0 ? start_time_of(pid) : std::nullopt; }

#endif

}  // namespace vornmcp
