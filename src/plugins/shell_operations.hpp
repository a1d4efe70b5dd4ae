#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge.hpp"
#include "app/task_runner.hpp"
#include "platform/launch_at_login.hpp"
#include "plugins/environment_lookup.hpp"
#include "plugins/window_host.hpp"

namespace vornmcp {

// Who the application is, as the page may ask.
struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
  // The version of the shell's web engine, e.g. "WebKitGTK 2.50.1".
  std::string shell_version;
  // How the panel was packaged ("deb", "appimage", ...); empty when it runs unpackaged.
  std::optional<std::string> package_type;
};

// Everything the operations depend on, the real values supplied by the shell.
struct ShellOperationsSetup {
  AppIdentity identity;
  // The links the page may open: an ECMAScript expression searched in the link.
  std::string link_rule;
  std::filesystem::path home;
  // The folder of the running executable: the sidecar lives in its binaries/.
  std::filesystem::path executable_dir;
  // The panel's own entry, or why it cannot be formed (then the launch-at-login operations answer that).
  std::expected<LaunchAtLogin, std::string> launch_at_login;
  EnvironmentLookup environment;
};

// Where a call comes from, as the shell knows it: the label of the window and whether the calling
// frame shows the app's own page (its main frame on the app's origin).
struct Caller {
  std::string_view window_label;
  bool app_page = false;
};

// The panel's real values: the manifest's identity and link rule, the context's folders, the
// panel's launch-at-login entry and the process environment. `shell_version` names the web engine.
struct AppContext;
ShellOperationsSetup panel_shell_operations_setup(const AppContext& context, std::string shell_version);

struct ShellOperationsState;

// Whether `name` is in the shell operations' name space ("plugin:<group>|<operation>"); the
// shell hands such calls to ShellOperations and every other name to the Bridge.
bool is_shell_operation(std::string_view name);

// The operations of the shell and its plug-ins that the page may call beside the panel's
// commands. Only the app's page in the window "main" may call them, and only those the
// permission table grants; granted operations this platform cannot back answer so.
class ShellOperations {
 public:
  // `host` and `runner` must outlive this object and every answer still pending when it goes.
  ShellOperations(ShellOperationsSetup setup, WindowHost& host, TaskRunner& runner);
  ShellOperations(const ShellOperations&) = delete;
  ShellOperations& operator=(const ShellOperations&) = delete;
  // Kills the children the page started; answers still running finish on the runner.
  ~ShellOperations();

  // Takes a call from the UI thread. A refused call (wrong caller, not permitted, not available,
  // bad arguments) fails at once with a text naming the operation and `respond` is never called.
  // Otherwise `respond` gets the one answer: before this returns for operations on the window,
  // later on a worker thread for those that may wait on files or processes.
  std::expected<void, std::string> dispatch(std::string_view name, const json& arguments, const Caller& caller,
                                            Responder respond);

  // Why the link rule given in the setup did not compile, if it did not; links are then refused.
  const std::optional<std::string>& setup_error() const;

 private:
  // Shared with the answers still running on workers, so they outlive this object safely.
  std::shared_ptr<ShellOperationsState> state_;
  TaskRunner& runner_;
};

}  // namespace vornmcp
