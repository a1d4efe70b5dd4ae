// plugin:shell|… and plugin:resources|close: opening links, and running the bundled tool as the
// page's child process.

#include <limits>
#include <vector>

#include "app/call_table.hpp"
#include "app/operations/page_events.hpp"
#include "app/operations/paths.hpp"
#include "app/page_services.hpp"
#include "app/shell.hpp"
#include "editor/install_link.hpp"

namespace vornmcp {
namespace {

std::expected<Job, std::string> open_link(const CallSite& site, const Arguments& arguments) {
  auto link = arguments.string("path");
  if (!link) return std::unexpected(link.error());
  // Naming the program to open with would let the page run any program.
  if (arguments.find("with"))
    return std::unexpected(arguments.invalid("opening with a chosen program is not permitted"));
  const PageServices& page = *site.page;
  if (!page.link_rule) return std::unexpected("links cannot be opened: " + page.link_rule_error.value_or(""));
  if (auto allowed = page.link_rule->check(*link); !allowed) return std::unexpected(allowed.error());
  return Job([shell = site.caller.shell, link = std::move(*link)]() -> CallResult {
    auto opened = shell->open_uri(link);
    if (!opened) return std::unexpected(opened.error());
    return nullptr;
  });
}

// A client without a file adds our server from a link of its own scheme. The page names only the
// client; the link is built here from the catalogue, so no text of the page reaches the handler.
std::expected<Job, std::string> open_install_link(const CallSite& site, const Arguments& arguments) {
  auto client = arguments.string("client");
  if (!client) return std::unexpected(client.error());
  auto link = client_install_link(*client);
  if (!link) return std::unexpected(link.error());
  return Job([shell = site.caller.shell, link = std::move(*link)]() -> CallResult {
    auto opened = shell->open_uri(link);
    if (!opened) return std::unexpected(opened.error());
    return nullptr;
  });
}

struct ChildCall {
  std::string program;
  std::vector<std::string> arguments;
  ChildOptions options;
};

std::expected<ChildCall, std::string> child_call(const CallSite& site, const Arguments& arguments) {
  auto program = arguments.string("program");
  if (!program) return std::unexpected(program.error());
  // Refused before anything else is looked at, so the answer names the program.
  if (auto path = site.page->children.resolve(*program); !path) return std::unexpected(path.error());
  auto list = arguments.strings("args", false);
  if (!list) return std::unexpected(list.error());
  ChildCall call{std::move(*program), std::move(*list), {}};
  if (const json* options = arguments.find("options")) {
    if (!options->is_object()) return std::unexpected(arguments.invalid("argument options must be an object"));
    // Variables such as LD_PRELOAD would let the page run code of its own inside the tool.
    if (auto env = options->find("env");
        env != options->end() && !env->is_null() && !(env->is_object() && env->empty())) {
      return std::unexpected(arguments.invalid("environment variables for the tool are not permitted"));
    }
    if (auto clear = options->find("clearEnv"); clear != options->end() && clear->is_boolean() && clear->get<bool>()) {
      return std::unexpected(arguments.invalid("environment variables for the tool are not permitted"));
    }
    if (auto cwd = options->find("cwd"); cwd != options->end() && !cwd->is_null()) {
      if (!cwd->is_string() || !path_is_absolute(cwd->get<std::string>())) {
        return std::unexpected(arguments.invalid("option cwd must be an absolute path"));
      }
      call.options.working_directory = cwd->get<std::string>();
    }
  }
  return call;
}

std::expected<void, std::string> check_working_directory(const ChildOptions& options) {
  if (options.working_directory.empty()) return {};
  std::error_code error;
  if (!std::filesystem::is_directory(options.working_directory, error)) {
    return std::unexpected("the working folder " + options.working_directory.string() + " is not a folder");
  }
  return {};
}

json exit_json(const ChildExit& exit) {
  return {{"code", exit.code ? json(*exit.code) : json(nullptr)},
          {"signal", exit.signal ? json(*exit.signal) : json(nullptr)}};
}

std::expected<Job, std::string> execute_tool(const CallSite& site, const Arguments& arguments) {
  auto call = child_call(site, arguments);
  if (!call) return std::unexpected(call.error());
  return Job([page = site.page, call = std::move(*call)]() -> CallResult {
    if (auto folder = check_working_directory(call.options); !folder) return std::unexpected(folder.error());
    auto output = page->children.execute(call.program, call.arguments, call.options);
    if (!output) return std::unexpected(output.error());
    json answer = exit_json(output->exit);
    answer["stdout"] = output->standard_output;
    answer["stderr"] = output->standard_error;
    return answer;
  });
}

std::expected<Job, std::string> spawn_tool(const CallSite& site, const Arguments& arguments) {
  auto call = child_call(site, arguments);
  if (!call) return std::unexpected(call.error());
  auto channel = arguments.string("channel");
  if (!channel) return std::unexpected(channel.error());
  if (!is_valid_event_name(*channel)) {
    return std::unexpected(arguments.invalid("channel name \"" + *channel + "\" is invalid"));
  }
  return Job([page = site.page, window = site.caller.window, call = std::move(*call),
              channel = std::move(*channel)]() -> CallResult {
    if (auto folder = check_working_directory(call.options); !folder) return std::unexpected(folder.error());
    ChildEvents events{.line =
                           [window, channel](ChildStream stream, std::string line) {
                             window->deliver(channel,
                                             {{"event", stream == ChildStream::standard_output ? "Stdout" : "Stderr"},
                                              {"payload", std::move(line)}});
                           },
                       .terminated =
                           [window, channel](ChildExit exit) {
                             window->deliver(channel, {{"event", "Terminated"}, {"payload", exit_json(exit)}});
                           }};
    auto pid = page->children.spawn(call.program, call.arguments, call.options, std::move(events));
    if (!pid) return std::unexpected(pid.error());
    return *pid;
  });
}

std::expected<std::int64_t, std::string> pid_argument(const Arguments& arguments, std::string_view key) {
  return arguments.integer(key, 1, std::numeric_limits<pid_t>::max());
}

std::expected<Job, std::string> kill_child(const CallSite& site, const Arguments& arguments) {
  auto pid = pid_argument(arguments, "pid");
  if (!pid) return std::unexpected(pid.error());
  return Job([page = site.page, pid = static_cast<pid_t>(*pid)]() -> CallResult {
    auto done = page->children.kill(pid);
    if (!done) return std::unexpected(done.error());
    return nullptr;
  });
}

std::expected<Job, std::string> write_to_child(const CallSite& site, const Arguments& arguments) {
  auto pid = pid_argument(arguments, "pid");
  if (!pid) return std::unexpected(pid.error());
  const json* buffer = arguments.find("buffer");
  std::string bytes;
  if (buffer && buffer->is_string()) {
    bytes = buffer->get<std::string>();
  } else if (buffer && buffer->is_array()) {
    for (const json& byte : *buffer) {
      if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 || byte.get<std::int64_t>() > 255) {
        return std::unexpected(arguments.invalid("argument buffer must be a string or an array of bytes"));
      }
      bytes.push_back(static_cast<char>(byte.get<std::int64_t>()));
    }
  } else {
    return std::unexpected(arguments.invalid("argument buffer must be a string or an array of bytes"));
  }
  return Job([page = site.page, pid = static_cast<pid_t>(*pid), bytes = std::move(bytes)]() -> CallResult {
    auto done = page->children.write(pid, bytes);
    if (!done) return std::unexpected(done.error());
    return nullptr;
  });
}

std::expected<Job, std::string> release_child(const CallSite& site, const Arguments& arguments) {
  auto rid = pid_argument(arguments, "rid");
  if (!rid) return std::unexpected(rid.error());
  return Job([page = site.page, rid = static_cast<pid_t>(*rid)]() -> CallResult {
    auto done = page->children.release(rid);
    if (!done) return std::unexpected(done.error());
    return nullptr;
  });
}

constexpr CallEntry shell_operation_rows[] = {
    {"plugin:shell|open", Access::app_page, Runs::on_caller, open_link},
    {"plugin:shell|open_install_link", Access::app_page, Runs::on_caller, open_install_link},
    {"plugin:shell|execute", Access::app_page, Runs::on_slow_worker, execute_tool},
    {"plugin:shell|spawn", Access::app_page, Runs::on_worker, spawn_tool},
    {"plugin:shell|kill", Access::app_page, Runs::on_worker, kill_child},
    {"plugin:shell|stdin_write", Access::app_page, Runs::on_worker, write_to_child},
    {"plugin:resources|close", Access::app_page, Runs::on_worker, release_child},
};

}  // namespace

std::span<const CallEntry> shell_operations() { return shell_operation_rows; }

}  // namespace vornmcp
