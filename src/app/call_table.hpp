#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/arguments.hpp"
#include "app/call.hpp"

namespace vornmcp {

struct AppContext;
struct PageServices;

// What a handler may use. `page` is set whenever the caller is the app's own page in a shell.
// A job that runs later copies what it needs: the site lives only while `prepare` runs.
struct CallSite {
  AppContext& context;
  PageServices* page;
  const Caller& caller;
};

// The work of an accepted call.
using Job = std::move_only_function<CallResult()>;

// Reads the arguments and makes the job, or refuses the call with a text naming what is wrong.
using Prepare = std::expected<Job, std::string> (*)(const CallSite& site, const Arguments& arguments);

enum class Runs {
  // On a worker: anything that may wait on a file, a process or the network.
  on_worker,
  // On a worker of the slow lane: work of seconds (child processes under a time limit, downloads),
  // which may never hold every worker while a status call waits.
  on_slow_worker,
  // On the calling thread, answered before the call returns: the window's own questions.
  on_caller,
};

enum class Access {
  anyone,
  // Only the app's own page in the main window.
  app_page,
};

// One page-callable name: a command, or a shell operation "plugin:<group>|<operation>". Being in
// the table is the grant; a name that is not is refused.
struct CallEntry {
  std::string_view name;
  Access access;
  Runs runs;
  Prepare prepare;
};

// The commands, by subsystem.
std::span<const CallEntry> service_commands();
std::span<const CallEntry> settings_commands();
std::span<const CallEntry> install_commands();
std::span<const CallEntry> editor_commands();

// The shell operations, by group.
std::span<const CallEntry> app_operations();
std::span<const CallEntry> dialog_operations();
std::span<const CallEntry> event_operations();
std::span<const CallEntry> path_operations();
std::span<const CallEntry> os_operations();
std::span<const CallEntry> window_operations();
std::span<const CallEntry> process_operations();
std::span<const CallEntry> shell_operations();
std::span<const CallEntry> autostart_operations();
std::span<const CallEntry> log_operations();

// Every command, in the order the terminal entry lists them.
std::vector<CallEntry> command_table();
// The commands and every shell operation.
std::vector<CallEntry> panel_call_table();

// A command that reads no arguments and works on the context.
template <CallResult (*Run)(AppContext& context)>
std::expected<Job, std::string> context_command(const CallSite& site, const Arguments&) {
  return Job([&context = site.context]() { return Run(context); });
}

// A job that answers a value known already.
inline Job answer_with(json value) {
  return [value = std::move(value)]() -> CallResult { return value; };
}

}  // namespace vornmcp
