#include "editor/connection_test.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include <nlohmann/json.hpp>

#include "editor/client_file_reader.hpp"
#include "editor/path_text.hpp"
#include "platform/child_process.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8.hpp"

namespace vornmcp {
namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// How long a server that answered gets to leave on its own once its input is closed, and again
// after SIGTERM, before the group is killed.
constexpr auto exit_grace = 300ms;
// Pages of tools/list followed before the count stands as it is.
constexpr int max_tool_pages = 50;
// Requests of the server answered (with "method not found"); past these it is ignored.
constexpr int max_replies = 64;
// How much of a line that is no message the error quotes.
constexpr std::size_t quoted_bytes = 200;

// Whether the child has ended within `wait`. It stays unreaped either way, so its process group
// id cannot pass to another process while the group is being signalled.
bool ended_within(pid_t pid, Clock::duration wait) {
  const auto until = Clock::now() + wait;
  for (;;) {
    siginfo_t info{};
    const int result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (result == 0 && info.si_pid == pid) return true;
    if (result < 0 && errno != EINTR) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(2ms);
  }
}

// " (exit status 1)" or " (ended by signal 9)" for a child that has ended, else nothing.
std::string how_it_ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid) return {};
  if (info.si_code == CLD_EXITED) return " (exit status " + std::to_string(info.si_status) + ")";
  return " (ended by signal " + std::to_string(info.si_status) + ")";
}

// Owns the server's process group: however the test ends, the group is ended and the server reaped.
class ServerGroup {
 public:
  explicit ServerGroup(pid_t pid) : pid_(pid) {}
  ServerGroup(const ServerGroup&) = delete;
  ServerGroup& operator=(const ServerGroup&) = delete;
  ~ServerGroup() { end(Clock::duration::zero()); }

  // `grace` for the server to leave by itself, SIGTERM and `grace` again, then SIGKILL for all that
  // is left of the group, the server's own children included.
  void end(Clock::duration grace) {
    if (pid_ <= 0) return;
    if (grace > Clock::duration::zero() && !ended_within(pid_, grace)) {
      signal_process_group(pid_, SIGTERM);
      ended_within(pid_, grace);
    }
    signal_process_group(pid_, SIGKILL);
    reap(pid_);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

// The end of standard error, kept small however much the server writes.
class ErrorTail {
 public:
  void add(std::string_view chunk) {
    bytes_.append(chunk);
    if (bytes_.size() > 4 * connection_test_stderr_tail_bytes) {
      bytes_.erase(0, bytes_.size() - 2 * connection_test_stderr_tail_bytes);
    }
  }
  // The last bytes as UTF-8 text, starting at a character.
  std::string text() const {
    std::string_view tail = bytes_;
    if (tail.size() > connection_test_stderr_tail_bytes) tail.remove_prefix(tail.size() - connection_test_stderr_tail_bytes);
    for (int i = 0; i < 3 && !tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80; ++i) {
      tail.remove_prefix(1);
    }
    return utf8::replace_invalid(tail);
  }

 private:
  std::string bytes_;
};

std::string quoted(std::string_view line) {
  std::string_view shown = line.substr(0, quoted_bytes);
  while (shown.size() < line.size() && !shown.empty() && (static_cast<unsigned char>(line[shown.size()]) & 0xC0) == 0x80) {
    shown.remove_suffix(1);
  }
  return "\"" + utf8::replace_invalid(shown) + (shown.size() < line.size() ? "…\"" : "\"");
}

enum class Step { initialize, tools };

// The client's side of the conversation, fed with the server's standard output as it arrives.
class Session {
 public:
  Session(int input, int stop, std::string_view client_version)
      : input_(input), stop_(stop), client_version_(client_version) {}

  void begin() {
    send({{"jsonrpc", "2.0"},
          {"id", awaited_id_},
          {"method", "initialize"},
          {"params",
           {{"protocolVersion", connection_test_protocol_version},
            {"capabilities", json::object()},
            {"clientInfo", {{"name", "vornmcp-panel"}, {"version", client_version_}}}}}});
  }

  void read(std::string_view chunk) {
    std::size_t search_from = pending_.size();
    pending_.append(chunk);
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', search_from)) != std::string::npos; search_from = start) {
      handle(std::string_view(pending_).substr(start, end - start));
      start = end + 1;
      if (finished()) return;
    }
    pending_.erase(0, start);
    if (pending_.size() > connection_test_max_message_bytes) {
      fail("The server wrote more than " + std::to_string(connection_test_max_message_bytes) +
           " bytes to its standard output without ending the line; that is no MCP message");
    }
  }

  bool finished() const { return outcome_.has_value(); }
  Step step() const { return step_; }
  std::string_view method() const { return step_ == Step::initialize ? "initialize" : "tools/list"; }
  ConnectionStage stage() const { return step_ == Step::initialize ? ConnectionStage::initialize : ConnectionStage::tools; }
  const std::optional<ConnectionReport>& outcome() const { return outcome_; }
  // Marks the time the answer is measured from.
  void started(Clock::time_point at) { started_ = at; }

 private:
  void handle(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) return;
    const json message = json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return not_a_message(line);
    const auto request = message.find("method");
    const auto id = message.find("id");
    if (request != message.end()) {
      // A request of the server's own (roots, sampling, ping): the panel offers none of them.
      if (id != message.end() && replies_++ < max_replies) {
        if (*request == "ping") {
          send({{"jsonrpc", "2.0"}, {"id", *id}, {"result", json::object()}});
        } else {
          send({{"jsonrpc", "2.0"}, {"id", *id}, {"error", {{"code", -32601}, {"message", "method not found"}}}});
        }
      }
      return;
    }
    const auto result = message.find("result");
    const auto error = message.find("error");
    if (id == message.end() || (result == message.end() && error == message.end())) return not_a_message(line);
    if (*id != json(awaited_id_)) return;

    if (error != message.end()) {
      std::string text = "The server answered " + std::string(method()) + " with an error";
      if (error->is_object()) {
        if (auto found = error->find("message"); found != error->end() && found->is_string()) {
          text += ": " + found->get<std::string>();
        }
        if (auto code = error->find("code"); code != error->end() && code->is_number_integer()) {
          text += " (code " + std::to_string(code->get<std::int64_t>()) + ")";
        }
      }
      return fail(std::move(text));
    }
    if (!result->is_object()) return fail("The server answered " + std::string(method()) + " without a result object");

    if (step_ == Step::initialize) {
      const auto version = result->find("protocolVersion");
      if (version == result->end() || !version->is_string()) {
        return fail("The server answered initialize without a protocol version");
      }
      success_.protocol_version = version->get<std::string>();
      if (auto info = result->find("serverInfo"); info != result->end() && info->is_object()) {
        success_.server_name = text_member(*info, "name");
        success_.server_version = text_member(*info, "version");
      }
      send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
      step_ = Step::tools;
      ask_for_tools(nullptr);
      return;
    }
    const auto tools = result->find("tools");
    if (tools == result->end() || !tools->is_array()) {
      return fail("The server answered tools/list without a list of tools");
    }
    success_.tools += tools->size();
    if (auto cursor = result->find("nextCursor"); cursor != result->end() && cursor->is_string() && ++pages_ < max_tool_pages) {
      return ask_for_tools(&*cursor);
    }
    success_.millis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
    finish(success_);
  }

  static std::string text_member(const json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
  }

  void ask_for_tools(const json* cursor) {
    ++awaited_id_;
    json request{{"jsonrpc", "2.0"}, {"id", awaited_id_}, {"method", "tools/list"}};
    if (cursor != nullptr) request["params"] = {{"cursor", *cursor}};
    send(request);
  }

  void not_a_message(std::string_view line) {
    fail("The server printed something other than a JSON-RPC message on its standard output: " + quoted(line));
  }

  void send(const json& message) {
    if (input_closed_ || finished()) return;
    auto written = write_to_child(input_, message.dump() + "\n");
    if (written) return;
    // A server that has gone away is reported when its output ends, with how it ended.
    if (written.error() == os_error_text(EPIPE)) {
      input_closed_ = true;
      return;
    }
    fail("The server stopped reading its standard input (" + written.error() + ")");
  }

  void fail(std::string error) { finish(ConnectionFailure{stage(), std::move(error), {}}); }

  void finish(ConnectionReport report) {
    outcome_ = std::move(report);
    // Wakes the pump, which is waiting on the server's output.
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(stop_, &byte, 1);
  }

  int input_;
  int stop_;
  std::string client_version_;
  Step step_ = Step::initialize;
  std::int64_t awaited_id_ = 1;
  int pages_ = 0;
  int replies_ = 0;
  bool input_closed_ = false;
  std::string pending_;
  Clock::time_point started_ = Clock::now();
  ConnectionSuccess success_;
  std::optional<ConnectionReport> outcome_;
};

std::string seconds_text(std::chrono::milliseconds limit) {
  const auto tenths = (limit.count() + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
}

ConnectionReport failure(ConnectionStage stage, std::string error) {
  return ConnectionFailure{stage, std::move(error), {}};
}

}  // namespace

std::string_view stage_name(ConnectionStage stage) {
  switch (stage) {
    case ConnectionStage::not_configured: return "not-configured";
    case ConnectionStage::not_found: return "not-found";
    case ConnectionStage::spawn: return "spawn";
    case ConnectionStage::initialize: return "initialize";
    case ConnectionStage::tools: return "tools";
    case ConnectionStage::timeout: return "timeout";
  }
  return "not-configured";
}

ConnectionReport run_mcp_handshake(const fs::path& program, const ServerLaunch& launch,
                                   const std::vector<std::string>& environment, const fs::path& folder,
                                   Clock::time_point deadline, const ConnectionTestSettings& settings) {
  auto child = spawn_child({.program = program.native(),
                            .arguments = launch.arguments,
                            .search_path = false,
                            .input = ChildStreams::piped,
                            .output = ChildStreams::piped,
                            .group = ChildGroup::own_group,
                            .environment = std::span<const std::string>(environment),
                            .working_directory = folder});
  if (!child) return failure(ConnectionStage::spawn, "The server could not be started: " + path_text(program) + ": " + child.error());
  const Clock::time_point started = Clock::now();
  ServerGroup group(child->pid);

  // A server that stops reading must not hold the test up in a write.
  const int flags = ::fcntl(child->input.get(), F_GETFL);
  if (flags >= 0) ::fcntl(child->input.get(), F_SETFL, flags | O_NONBLOCK);
  int stop_ends[2];
  if (::pipe2(stop_ends, O_CLOEXEC) != 0) return failure(ConnectionStage::spawn, os_error_text(errno));
  const UniqueFd stop_read(stop_ends[0]);
  const UniqueFd stop_write(stop_ends[1]);

  Session session(child->input.get(), stop_write.get(), settings.client_version);
  session.started(started);
  ErrorTail tail;
  session.begin();
  PumpEnd end = PumpEnd::stopped;
  if (!session.finished()) {
    end = pump_output(child->output.get(), child->error.get(), stop_read.get(), deadline,
                      [&](ChildStream stream, std::string_view chunk) {
                        if (stream == ChildStream::standard_error) {
                          tail.add(chunk);
                        } else if (!session.finished()) {
                          session.read(chunk);
                        }
                      });
  }

  ConnectionReport report;
  if (session.finished()) {
    report = *session.outcome();
  } else if (end == PumpEnd::timed_out) {
    report = failure(ConnectionStage::timeout, "The server gave no answer to " + std::string(session.method()) +
                                                   " within the test's limit of " + seconds_text(settings.time_limit));
  } else {
    // Both streams ended: the server is gone, or going.
    ended_within(child->pid, std::clamp<Clock::duration>(deadline - Clock::now(), Clock::duration::zero(), exit_grace));
    report = failure(session.stage(), "The server ended before it answered " + std::string(session.method()) +
                                          how_it_ended(child->pid));
  }

  child->input.reset();
  const bool answered = std::holds_alternative<ConnectionSuccess>(report);
  group.end(answered ? std::clamp<Clock::duration>(deadline - Clock::now(), Clock::duration::zero(), exit_grace)
                     : Clock::duration::zero());
  if (auto* failed = std::get_if<ConnectionFailure>(&report)) failed->stderr_tail = tail.text();
  return report;
}

std::expected<ConnectionReport, std::string> test_mcp_connection(const ClientHomes& homes, Platform platform,
                                                                 std::string_view client_id,
                                                                 const ConnectionTestSettings& settings) {
  const Clock::time_point deadline = Clock::now() + settings.time_limit;
  const ClientEntry* client = find_client(client_id);
  if (client == nullptr) return std::unexpected("Unknown editor");
  const std::optional<ClientLocation> location = client->locate(homes, platform);
  if (!location) return std::unexpected("Cannot determine config path");
  const fs::path& path = location->config_file;

  auto text = read_client_file(path, *client);
  if (!text) return failure(ConnectionStage::not_configured, text.error());
  if (!*text) return failure(ConnectionStage::not_configured, client_file_error(path, "does not exist"));
  auto entry = client_entry_value(**text, *client);
  if (!entry) return failure(ConnectionStage::not_configured, client_file_error(path, entry.error()));
  if (!*entry) {
    return failure(ConnectionStage::not_configured,
                   client_file_error(path, "holds no \"" + std::string(server_name) + "\" server"));
  }
  auto launch = server_launch(**entry, *client);
  if (!launch) return failure(ConnectionStage::not_configured, launch.error() + " (" + path_text(path) + ")");

  // The PATH the client's child would have: the entry's own, else the login environment's, else
  // the panel's.
  std::optional<std::string> entry_path;
  for (const auto& [name, value] : launch->environment) {
    if (name == "PATH") entry_path = value;
  }
  std::optional<std::string> login_path;
  if (!entry_path && settings.login_path) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    login_path = settings.login_path(std::clamp(left, std::chrono::milliseconds::zero(), connection_test_login_shell_limit));
  }
  const std::string search = entry_path    ? *entry_path
                             : login_path ? *login_path
                                          : environment_value(settings.environment, "PATH").value_or("/usr/bin:/bin");

  fs::path folder = homes.home;
  if (launch->working_directory) {
    const fs::path named(*launch->working_directory);
    folder = named.is_absolute() ? named : homes.home / named;
  }
  auto program = resolve_command(launch->command, search, folder);
  if (!program) {
    if (launch->command.find('/') != std::string::npos) {
      return failure(ConnectionStage::not_found, launch->command + " is not an executable file");
    }
    return failure(ConnectionStage::not_found,
                   launch->command + " was not found in the PATH a client started from the desktop gets: " + search);
  }
  if (Clock::now() >= deadline) {
    return failure(ConnectionStage::timeout,
                   "The login shell took the whole time limit of " + seconds_text(settings.time_limit));
  }
  const std::vector<std::string> environment = server_environment(settings.environment, login_path, launch->environment);
  return run_mcp_handshake(*program, *launch, environment, folder, deadline, settings);
}

}  // namespace vornmcp
