#include "plugins/shell_operations.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "plugins/link_rule.hpp"
#include "plugins/os_information.hpp"
#include "plugins/page_events.hpp"
#include "plugins/path_operations.hpp"
#include "plugins/permissions.hpp"
#include "plugins/sidecar_children.hpp"
#include "platform/utf8.hpp"

namespace vornmcp {

namespace {

constexpr std::string_view name_space = "plugin:";
// The only window, and the only one whose page may call these operations.
constexpr std::string_view main_window = "main";

}  // namespace

struct ShellOperationsState {
  ShellOperationsState(ShellOperationsSetup setup, WindowHost& window_host)
      : identity(std::move(setup.identity)),
        home(std::move(setup.home)),
        executable_dir(std::move(setup.executable_dir)),
        launch_at_login(std::move(setup.launch_at_login)),
        environment(std::move(setup.environment)),
        host(window_host),
        events(window_host),
        children(executable_dir) {
    auto rule = LinkRule::compile(setup.link_rule);
    if (rule) {
      link_rule.emplace(std::move(*rule));
    } else {
      setup_error = rule.error();
    }
    if (!environment) environment = process_environment();
  }

  AppIdentity identity;
  std::filesystem::path home;
  std::filesystem::path executable_dir;
  std::expected<LaunchAtLogin, std::string> launch_at_login;
  EnvironmentLookup environment;
  std::optional<LinkRule> link_rule;
  std::optional<std::string> setup_error;
  WindowHost& host;
  PageEvents events;
  SidecarChildren children;
};

namespace {

using Job = std::function<CommandResult()>;

// The call's arguments with the operation's full name, for error texts.
class Arguments {
 public:
  Arguments(std::string_view operation, const json& values) : operation_(operation), values_(values) {}

  const json* find(std::string_view key) const {
    if (!values_.is_object()) return nullptr;
    auto found = values_.find(std::string(key));
    if (found == values_.end() || found->is_null()) return nullptr;
    return &*found;
  }

  std::string invalid(std::string_view what) const {
    return "invalid arguments for " + std::string(operation_) + ": " + std::string(what);
  }

  std::expected<std::string, std::string> string(std::string_view key) const {
    const json* value = find(key);
    if (value == nullptr || !value->is_string()) return std::unexpected(invalid("missing string argument " + std::string(key)));
    return value->get<std::string>();
  }

  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const {
    const json* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) return std::unexpected(invalid("argument " + std::string(key) + " must be a string"));
    return value->get<std::string>();
  }

  std::expected<std::vector<std::string>, std::string> strings(std::string_view key, bool required) const {
    const json* value = find(key);
    if (value == nullptr && !required) return std::vector<std::string>{};
    auto wrong = [&] { return std::unexpected(invalid("argument " + std::string(key) + " must be an array of strings")); };
    if (value == nullptr || !value->is_array()) return wrong();
    std::vector<std::string> list;
    for (const json& item : *value) {
      if (!item.is_string()) return wrong();
      list.push_back(item.get<std::string>());
    }
    return list;
  }

  std::expected<std::int64_t, std::string> integer(std::string_view key, std::int64_t low, std::int64_t high) const {
    const json* value = find(key);
    if (value == nullptr || !value->is_number_integer()) {
      return std::unexpected(invalid("missing integer argument " + std::string(key)));
    }
    std::int64_t number = value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(high)
                              ? high + 1
                              : value->get<std::int64_t>();
    if (number < low || number > high) return std::unexpected(invalid("argument " + std::string(key) + " is out of range"));
    return number;
  }

 private:
  std::string_view operation_;
  const json& values_;
};

using StatePtr = std::shared_ptr<ShellOperationsState>;
using Prepare = std::expected<Job, std::string> (*)(const StatePtr&, const Arguments&);

enum class Runs {
  // On the UI thread, answered before dispatch returns: the window's own calls.
  on_caller,
  // On a worker: anything that may wait on a file or a process.
  on_worker,
};

struct Operation {
  std::string_view name;  // "<group>|<operation>"
  Runs runs;
  Prepare prepare = nullptr;
  // Set instead of `prepare` for the plain questions about the main window.
  json (*window_query)(WindowHost& host) = nullptr;
};

Job answer(json value) {
  return [value = std::move(value)]() -> CommandResult { return value; };
}

json text(std::string_view bytes) { return utf8::replace_invalid(bytes); }

json size_json(PhysicalSize size) { return {{"width", size.width}, {"height", size.height}}; }
json position_json(PhysicalPosition position) { return {{"x", position.x}, {"y", position.y}}; }

json monitor_json(const Monitor& monitor) {
  return {{"name", text(monitor.name)},
          {"position", position_json(monitor.position)},
          {"size", size_json(monitor.size)},
          {"scaleFactor", monitor.scale_factor}};
}

json optional_monitor(const Monitor* monitor) { return monitor ? monitor_json(*monitor) : json(nullptr); }

bool contains(const Monitor& monitor, std::int64_t x, std::int64_t y) {
  return x >= monitor.position.x && y >= monitor.position.y && x < monitor.position.x + std::int64_t(monitor.size.width) &&
         y < monitor.position.y + std::int64_t(monitor.size.height);
}

std::int64_t overlap(const Monitor& monitor, PhysicalPosition position, PhysicalSize size) {
  auto span = [](std::int64_t a, std::int64_t a_length, std::int64_t b, std::int64_t b_length) {
    return std::max<std::int64_t>(0, std::min(a + a_length, b + b_length) - std::max(a, b));
  };
  return span(monitor.position.x, monitor.size.width, position.x, size.width) *
         span(monitor.position.y, monitor.size.height, position.y, size.height);
}

// Window calls may name their window; there is only the main one.
std::expected<void, std::string> check_window_label(const Arguments& arguments) {
  auto label = arguments.optional_string("label");
  if (!label) return std::unexpected(label.error());
  if (*label && **label != main_window) return std::unexpected("window " + **label + " not found");
  return {};
}

template <auto Field>
Prepare os_field() {
  return [](const StatePtr& state, const Arguments&) -> std::expected<Job, std::string> {
    return Job([state]() -> CommandResult {
      auto info = read_os_information(state->environment);
      if (!info) return std::unexpected(info.error());
      return json(text((*info).*Field));
    });
  };
}

std::expected<Job, std::string> os_locale(const StatePtr& state, const Arguments&) {
  return Job([state]() -> CommandResult {
    auto locale = locale_from_environment(state->environment);
    return locale ? text(*locale) : json(nullptr);
  });
}

std::expected<Job, std::string> path_basename_operation(const StatePtr&, const Arguments& arguments) {
  auto path = arguments.string("path");
  if (!path) return std::unexpected(path.error());
  auto suffix = arguments.optional_string("ext");
  if (!suffix) return std::unexpected(suffix.error());
  return Job([path = std::move(*path), suffix = std::move(*suffix)]() -> CommandResult {
    return text(path_basename(path, suffix));
  });
}

std::expected<Job, std::string> path_is_absolute_operation(const StatePtr&, const Arguments& arguments) {
  auto path = arguments.string("path");
  if (!path) return std::unexpected(path.error());
  return answer(path_is_absolute(*path));
}

std::expected<Job, std::string> path_join(const StatePtr&, const Arguments& arguments) {
  auto parts = arguments.strings("paths", true);
  if (!parts) return std::unexpected(parts.error());
  return Job([parts = std::move(*parts)]() -> CommandResult { return text(join_paths(parts)); });
}

std::expected<Job, std::string> path_resolve(const StatePtr&, const Arguments& arguments) {
  auto parts = arguments.strings("paths", true);
  if (!parts) return std::unexpected(parts.error());
  return Job([parts = std::move(*parts)]() -> CommandResult {
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return std::unexpected("the working folder is unknown: " + error.message());
    return text(resolve_paths(parts, here));
  });
}

std::expected<Job, std::string> path_resolve_directory(const StatePtr& state, const Arguments& arguments) {
  auto directory = arguments.string("directory");
  if (!directory) return std::unexpected(directory.error());
  auto relative = arguments.optional_string("path");
  if (!relative) return std::unexpected(relative.error());
  return Job([state, directory = std::move(*directory), relative = std::move(*relative)]() -> CommandResult {
    DirectorySources sources{state->home, state->executable_dir, state->identity.identifier, state->environment};
    auto folder = well_known_directory(directory, sources);
    if (!folder) return std::unexpected(folder.error());
    if (!relative || relative->empty()) return text(folder->string());
    const std::string parts[] = {folder->string(), *relative};
    return text(join_paths(parts));
  });
}

std::expected<Job, std::string> event_listen(const StatePtr& state, const Arguments& arguments) {
  auto event = arguments.string("event");
  if (!event) return std::unexpected(event.error());
  auto channel = arguments.string("handler");
  if (!channel) return std::unexpected(channel.error());
  return Job([state, event = std::move(*event), channel = std::move(*channel)]() -> CommandResult {
    auto id = state->events.listen(event, channel);
    if (!id) return std::unexpected(id.error());
    return *id;
  });
}

std::expected<Job, std::string> event_unlisten(const StatePtr& state, const Arguments& arguments) {
  auto event = arguments.string("event");
  if (!event) return std::unexpected(event.error());
  auto id = arguments.integer("eventId", 0, std::numeric_limits<std::uint32_t>::max());
  if (!id) return std::unexpected(id.error());
  return Job([state, event = std::move(*event), id = static_cast<std::uint32_t>(*id)]() -> CommandResult {
    auto done = state->events.unlisten(event, id);
    if (!done) return std::unexpected(done.error());
    return nullptr;
  });
}

Job emit_job(const StatePtr& state, std::string event, const Arguments& arguments, bool to_main) {
  const json* payload = arguments.find("payload");
  return [state, event = std::move(event), payload = payload ? *payload : json(nullptr), to_main]() -> CommandResult {
    // Only the main window listens; an event for another target reaches nobody.
    if (!to_main) {
      if (!is_valid_event_name(event)) return std::unexpected("event name \"" + event + "\" is invalid");
      return nullptr;
    }
    auto done = state->events.emit(event, payload);
    if (!done) return std::unexpected(done.error());
    return nullptr;
  };
}

std::expected<Job, std::string> event_emit(const StatePtr& state, const Arguments& arguments) {
  auto event = arguments.string("event");
  if (!event) return std::unexpected(event.error());
  return emit_job(state, std::move(*event), arguments, true);
}

std::expected<Job, std::string> event_emit_to(const StatePtr& state, const Arguments& arguments) {
  auto event = arguments.string("event");
  if (!event) return std::unexpected(event.error());
  const json* target = arguments.find("target");
  std::string label;
  if (target && target->is_string()) {
    label = target->get<std::string>();
  } else if (target && target->is_object() && target->contains("label") && (*target)["label"].is_string()) {
    label = (*target)["label"].get<std::string>();
  } else {
    return std::unexpected(arguments.invalid("argument target must be a window label or {label}"));
  }
  return emit_job(state, std::move(*event), arguments, label == main_window);
}

std::expected<Job, std::string> webview_list(const StatePtr&, const Arguments&) {
  return answer(json::array({{{"label", main_window}, {"windowLabel", main_window}}}));
}

template <std::expected<json, std::string> (*Run)(const LaunchAtLogin&)>
Prepare autostart() {
  return [](const StatePtr& state, const Arguments&) -> std::expected<Job, std::string> {
    return Job([state]() -> CommandResult {
      if (!state->launch_at_login) return std::unexpected(state->launch_at_login.error());
      return Run(*state->launch_at_login);
    });
  };
}

std::expected<json, std::string> enable_entry(const LaunchAtLogin& entry) {
  auto done = enable_launch_at_login(entry);
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

std::expected<json, std::string> disable_entry(const LaunchAtLogin& entry) {
  auto done = disable_launch_at_login(entry);
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

std::expected<json, std::string> entry_enabled(const LaunchAtLogin& entry) {
  auto enabled = launch_at_login_enabled(entry);
  if (!enabled) return std::unexpected(enabled.error());
  return *enabled;
}

std::expected<Job, std::string> process_exit(const StatePtr& state, const Arguments& arguments) {
  std::int64_t code = 0;
  if (arguments.find("code")) {
    auto given = arguments.integer("code", std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (!given) return std::unexpected(given.error());
    code = *given;
  }
  return Job([state, code]() -> CommandResult {
    state->host.exit(static_cast<int>(code));
    return nullptr;
  });
}

std::expected<Job, std::string> process_restart(const StatePtr& state, const Arguments&) {
  return Job([state]() -> CommandResult {
    auto done = state->host.restart();
    if (!done) return std::unexpected(done.error());
    return nullptr;
  });
}

std::expected<Job, std::string> shell_open(const StatePtr& state, const Arguments& arguments) {
  auto link = arguments.string("path");
  if (!link) return std::unexpected(link.error());
  // Naming the program to open with would let the page run any program.
  if (arguments.find("with")) return std::unexpected(arguments.invalid("opening with a chosen program is not permitted"));
  if (!state->link_rule) return std::unexpected("links cannot be opened: " + state->setup_error.value_or(""));
  if (auto allowed = state->link_rule->check(*link); !allowed) return std::unexpected(allowed.error());
  return Job([state, link = std::move(*link)]() -> CommandResult {
    auto opened = state->host.open_uri(link);
    if (!opened) return std::unexpected(opened.error());
    return nullptr;
  });
}

struct ChildCall {
  std::string program;
  std::vector<std::string> arguments;
  ChildOptions options;
};

std::expected<ChildCall, std::string> child_call(const StatePtr& state, const Arguments& arguments) {
  auto program = arguments.string("program");
  if (!program) return std::unexpected(program.error());
  // Refused before anything else is looked at, so the answer names the program.
  if (auto path = state->children.resolve(*program); !path) return std::unexpected(path.error());
  auto list = arguments.strings("args", false);
  if (!list) return std::unexpected(list.error());
  ChildCall call{std::move(*program), std::move(*list), {}};
  if (const json* options = arguments.find("options")) {
    if (!options->is_object()) return std::unexpected(arguments.invalid("argument options must be an object"));
    // Variables such as LD_PRELOAD would let the page run code of its own inside the sidecar.
    if (auto env = options->find("env"); env != options->end() && !env->is_null() && !(env->is_object() && env->empty())) {
      return std::unexpected(arguments.invalid("environment variables for the sidecar are not permitted"));
    }
    if (auto clear = options->find("clearEnv"); clear != options->end() && clear->is_boolean() && clear->get<bool>()) {
      return std::unexpected(arguments.invalid("environment variables for the sidecar are not permitted"));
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

std::expected<Job, std::string> shell_execute(const StatePtr& state, const Arguments& arguments) {
  auto call = child_call(state, arguments);
  if (!call) return std::unexpected(call.error());
  return Job([state, call = std::move(*call)]() -> CommandResult {
    if (auto folder = check_working_directory(call.options); !folder) return std::unexpected(folder.error());
    auto output = state->children.execute(call.program, call.arguments, call.options);
    if (!output) return std::unexpected(output.error());
    json answer = exit_json(output->exit);
    answer["stdout"] = output->standard_output;
    answer["stderr"] = output->standard_error;
    return answer;
  });
}

std::expected<Job, std::string> shell_spawn(const StatePtr& state, const Arguments& arguments) {
  auto call = child_call(state, arguments);
  if (!call) return std::unexpected(call.error());
  auto channel = arguments.string("channel");
  if (!channel) return std::unexpected(channel.error());
  if (!is_valid_event_name(*channel)) {
    return std::unexpected(arguments.invalid("channel name \"" + *channel + "\" is invalid"));
  }
  return Job([state, call = std::move(*call), channel = std::move(*channel)]() -> CommandResult {
    if (auto folder = check_working_directory(call.options); !folder) return std::unexpected(folder.error());
    WindowHost* host = &state->host;
    ChildEvents events{
        .line =
            [host, channel](ChildStream stream, std::string line) {
              host->deliver(channel, {{"event", stream == ChildStream::standard_output ? "Stdout" : "Stderr"},
                                      {"payload", std::move(line)}});
            },
        .terminated = [host, channel](ChildExit exit) {
          host->deliver(channel, {{"event", "Terminated"}, {"payload", exit_json(exit)}});
        }};
    auto pid = state->children.spawn(call.program, call.arguments, call.options, std::move(events));
    if (!pid) return std::unexpected(pid.error());
    return *pid;
  });
}

std::expected<std::int64_t, std::string> pid_argument(const Arguments& arguments, std::string_view key) {
  return arguments.integer(key, 1, std::numeric_limits<pid_t>::max());
}

std::expected<Job, std::string> shell_kill(const StatePtr& state, const Arguments& arguments) {
  auto pid = pid_argument(arguments, "pid");
  if (!pid) return std::unexpected(pid.error());
  return Job([state, pid = static_cast<pid_t>(*pid)]() -> CommandResult {
    auto done = state->children.kill(pid);
    if (!done) return std::unexpected(done.error());
    return nullptr;
  });
}

std::expected<Job, std::string> shell_stdin_write(const StatePtr& state, const Arguments& arguments) {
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
  return Job([state, pid = static_cast<pid_t>(*pid), bytes = std::move(bytes)]() -> CommandResult {
    auto done = state->children.write(pid, bytes);
    if (!done) return std::unexpected(done.error());
    return nullptr;
  });
}

std::expected<Job, std::string> resources_close(const StatePtr& state, const Arguments& arguments) {
  auto rid = pid_argument(arguments, "rid");
  if (!rid) return std::unexpected(rid.error());
  return Job([state, rid = static_cast<pid_t>(*rid)]() -> CommandResult {
    auto done = state->children.release(rid);
    if (!done) return std::unexpected(done.error());
    return nullptr;
  });
}


template <WindowState Asked>
json window_state(WindowHost& host) {
  return host.has_state(Asked);
}

using Result = std::expected<Job, std::string>;

// Every granted operation this platform backs; granted ones missing here answer "not available".
const std::array operations{
    Operation{"app|name", Runs::on_caller,
              [](const StatePtr& state, const Arguments&) -> Result { return answer(text(state->identity.name)); }},
    Operation{"app|version", Runs::on_caller,
              [](const StatePtr& state, const Arguments&) -> Result { return answer(text(state->identity.version)); }},
    Operation{"app|identifier", Runs::on_caller,
              [](const StatePtr& state, const Arguments&) -> Result {
                return answer(text(state->identity.identifier));
              }},
    Operation{"app|shell_version", Runs::on_caller,
              [](const StatePtr& state, const Arguments&) -> Result {
                return answer(text(state->identity.shell_version));
              }},
    Operation{"app|package_type", Runs::on_caller,
              [](const StatePtr& state, const Arguments&) -> Result {
                const auto& type = state->identity.package_type;
                return answer(type ? text(*type) : json(nullptr));
              }},

    Operation{"event|listen", Runs::on_caller, event_listen},
    Operation{"event|unlisten", Runs::on_caller, event_unlisten},
    Operation{"event|emit", Runs::on_caller, event_emit},
    Operation{"event|emit_to", Runs::on_caller, event_emit_to},

    Operation{"path|resolve_directory", Runs::on_worker, path_resolve_directory},
    Operation{"path|resolve", Runs::on_worker, path_resolve},
    Operation{"path|normalize", Runs::on_worker,
              [](const StatePtr&, const Arguments& arguments) -> Result {
                auto path = arguments.string("path");
                if (!path) return std::unexpected(path.error());
                return answer(text(normalize_path(*path)));
              }},
    Operation{"path|join", Runs::on_worker, path_join},
    Operation{"path|dirname", Runs::on_worker,
              [](const StatePtr&, const Arguments& arguments) -> Result {
                auto path = arguments.string("path");
                if (!path) return std::unexpected(path.error());
                return answer(text(path_dirname(*path)));
              }},
    Operation{"path|basename", Runs::on_worker, path_basename_operation},
    Operation{"path|extname", Runs::on_worker,
              [](const StatePtr&, const Arguments& arguments) -> Result {
                auto path = arguments.string("path");
                if (!path) return std::unexpected(path.error());
                return answer(text(path_extname(*path)));
              }},
    Operation{"path|is_absolute", Runs::on_worker, path_is_absolute_operation},

    Operation{"resources|close", Runs::on_worker, resources_close},

    Operation{"webview|list", Runs::on_caller, webview_list},
    Operation{"webview|position", Runs::on_caller, nullptr,
              [](WindowHost& host) -> json { return position_json(host.webview_position()); }},
    Operation{"webview|size", Runs::on_caller, nullptr,
              [](WindowHost& host) -> json { return size_json(host.webview_size()); }},

    Operation{"window|list", Runs::on_caller,
              [](const StatePtr&, const Arguments&) -> Result { return answer(json::array({main_window})); }},
    Operation{"window|available_monitors", Runs::on_caller, nullptr,
              [](WindowHost& host) -> json {
                json list = json::array();
                for (const Monitor& monitor : host.monitors()) list.push_back(monitor_json(monitor));
                return list;
              }},
    Operation{"window|current_monitor", Runs::on_caller, nullptr,
              [](WindowHost& host) -> json {
                // The monitor that shows the largest part of the window.
                const auto monitors = host.monitors();
                const PhysicalPosition position = host.outer_position();
                const PhysicalSize size = host.outer_size();
                const Monitor* best = nullptr;
                std::int64_t best_area = 0;
                for (const Monitor& monitor : monitors) {
                  if (std::int64_t area = overlap(monitor, position, size); area > best_area) {
                    best = &monitor;
                    best_area = area;
                  }
                }
                return optional_monitor(best);
              }},
    Operation{"window|primary_monitor", Runs::on_caller, nullptr,
              [](WindowHost& host) -> json {
                const auto monitors = host.monitors();
                auto primary = std::ranges::find_if(monitors, &Monitor::primary);
                return optional_monitor(primary == monitors.end() ? nullptr : &*primary);
              }},
    Operation{"window|monitor_from_point", Runs::on_caller,
              [](const StatePtr& state, const Arguments& arguments) -> Result {
                if (auto checked = check_window_label(arguments); !checked) return std::unexpected(checked.error());
                auto x = arguments.integer("x", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
                if (!x) return std::unexpected(x.error());
                auto y = arguments.integer("y", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
                if (!y) return std::unexpected(y.error());
                return Job([state, x = *x, y = *y]() -> CommandResult {
                  const auto monitors = state->host.monitors();
                  auto found = std::ranges::find_if(monitors, [&](const Monitor& m) { return contains(m, x, y); });
                  return optional_monitor(found == monitors.end() ? nullptr : &*found);
                });
              }},
    Operation{"window|cursor_position", Runs::on_caller,
              [](const StatePtr& state, const Arguments& arguments) -> Result {
                if (auto checked = check_window_label(arguments); !checked) return std::unexpected(checked.error());
                return Job([state]() -> CommandResult {
                  auto position = state->host.cursor_position();
                  if (!position) return std::unexpected(position.error());
                  return position_json(*position);
                });
              }},
    Operation{"window|scale_factor", Runs::on_caller, nullptr,
              [](WindowHost& host) -> json { return host.scale_factor(); }},
    Operation{"window|theme", Runs::on_caller, nullptr,
              [](WindowHost& host) -> json {
                auto theme = host.theme();
                if (!theme) return nullptr;
                return *theme == Theme::dark ? "dark" : "light";
              }},
    Operation{"window|title", Runs::on_caller, nullptr, [](WindowHost& host) -> json { return text(host.title()); }},
    Operation{"window|inner_position", Runs::on_caller, nullptr,
              [](WindowHost& host) -> json { return position_json(host.inner_position()); }},
    Operation{"window|outer_position", Runs::on_caller, nullptr,
              [](WindowHost& host) -> json { return position_json(host.outer_position()); }},
    Operation{"window|inner_size", Runs::on_caller, nullptr,
              [](WindowHost& host) -> json { return size_json(host.inner_size()); }},
    Operation{"window|outer_size", Runs::on_caller, nullptr,
              [](WindowHost& host) -> json { return size_json(host.outer_size()); }},
    Operation{"window|is_always_on_top", Runs::on_caller, nullptr, window_state<WindowState::always_on_top>},
    Operation{"window|is_closable", Runs::on_caller, nullptr, window_state<WindowState::closable>},
    Operation{"window|is_decorated", Runs::on_caller, nullptr, window_state<WindowState::decorated>},
    Operation{"window|is_enabled", Runs::on_caller, nullptr, window_state<WindowState::enabled>},
    Operation{"window|is_focused", Runs::on_caller, nullptr, window_state<WindowState::focused>},
    Operation{"window|is_fullscreen", Runs::on_caller, nullptr, window_state<WindowState::fullscreen>},
    Operation{"window|is_maximizable", Runs::on_caller, nullptr, window_state<WindowState::maximizable>},
    Operation{"window|is_maximized", Runs::on_caller, nullptr, window_state<WindowState::maximized>},
    Operation{"window|is_minimizable", Runs::on_caller, nullptr, window_state<WindowState::minimizable>},
    Operation{"window|is_minimized", Runs::on_caller, nullptr, window_state<WindowState::minimized>},
    Operation{"window|is_resizable", Runs::on_caller, nullptr, window_state<WindowState::resizable>},
    Operation{"window|is_visible", Runs::on_caller, nullptr, window_state<WindowState::visible>},
    Operation{"window|toggle_maximize", Runs::on_caller, nullptr,
              [](WindowHost& host) -> json {
                // A window the user cannot maximise is not maximised by a drag region either.
                if (host.has_state(WindowState::resizable) && host.has_state(WindowState::maximizable)) {
                  host.toggle_maximized();
                }
                return nullptr;
              }},

    Operation{"autostart|enable", Runs::on_worker, autostart<enable_entry>()},
    Operation{"autostart|disable", Runs::on_worker, autostart<disable_entry>()},
    Operation{"autostart|is_enabled", Runs::on_worker, autostart<entry_enabled>()},

    Operation{"os|arch", Runs::on_worker, os_field<&OsInformation::arch>()},
    Operation{"os|exe_extension", Runs::on_worker, os_field<&OsInformation::exe_extension>()},
    Operation{"os|family", Runs::on_worker, os_field<&OsInformation::family>()},
    Operation{"os|locale", Runs::on_worker, os_locale},
    Operation{"os|os_type", Runs::on_worker, os_field<&OsInformation::os_type>()},
    Operation{"os|platform", Runs::on_worker, os_field<&OsInformation::platform>()},
    Operation{"os|version", Runs::on_worker, os_field<&OsInformation::version>()},

    Operation{"process|exit", Runs::on_caller, process_exit},
    Operation{"process|restart", Runs::on_caller, process_restart},

    Operation{"shell|open", Runs::on_caller, shell_open},
    Operation{"shell|execute", Runs::on_worker, shell_execute},
    Operation{"shell|spawn", Runs::on_worker, shell_spawn},
    Operation{"shell|kill", Runs::on_worker, shell_kill},
    Operation{"shell|stdin_write", Runs::on_worker, shell_stdin_write},
};

CommandResult run_guarded(const Job& job) {
  try {
    return job();
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace

bool is_shell_operation(std::string_view name) { return name.starts_with(name_space); }

ShellOperations::ShellOperations(ShellOperationsSetup setup, WindowHost& host, TaskRunner& runner)
    : state_(std::make_shared<ShellOperationsState>(std::move(setup), host)), runner_(runner) {}

ShellOperations::~ShellOperations() { state_->children.stop(); }

const std::optional<std::string>& ShellOperations::setup_error() const { return state_->setup_error; }

std::expected<void, std::string> ShellOperations::dispatch(std::string_view name, const json& arguments,
                                                           const Caller& caller, Responder respond) {
  const std::string operation(name);
  if (!is_shell_operation(name)) return std::unexpected("operation " + operation + " is not a shell operation");
  if (caller.window_label != main_window || !caller.app_page) {
    return std::unexpected("operation " + operation +
                           " refused: shell operations are taken only from the app's own page in the window main");
  }
  const std::string_view qualified = name.substr(name_space.size());
  const std::size_t bar = qualified.find('|');
  if (bar == std::string_view::npos || !is_permitted(qualified.substr(0, bar), qualified.substr(bar + 1))) {
    return std::unexpected("operation " + operation + " is not permitted");
  }
  auto found = std::ranges::find(operations, qualified, &Operation::name);
  if (found == operations.end()) return std::unexpected(operation + " is not available on this platform");
  if (!arguments.is_null() && !arguments.is_object()) {
    return std::unexpected("invalid arguments for " + operation + ": expected an object");
  }

  const Arguments given(operation, arguments);
  Job job;
  if (found->window_query) {
    if (auto checked = check_window_label(given); !checked) return std::unexpected(checked.error());
    job = [state = state_, query = found->window_query]() -> CommandResult { return query(state->host); };
  } else {
    auto prepared = found->prepare(state_, given);
    if (!prepared) return std::unexpected(prepared.error());
    job = std::move(*prepared);
  }

  if (found->runs == Runs::on_caller) {
    respond(run_guarded(job));
  } else {
    runner_.post([job = std::move(job), respond = std::move(respond)] { respond(run_guarded(job)); });
  }
  return {};
}

}  // namespace vornmcp
