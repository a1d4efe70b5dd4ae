#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/link_rule.hpp"
#include "app/operations/page_children.hpp"
#include "app/operations/page_events.hpp"
#include "app/operations/page_log_watch.hpp"
#include "platform/environment.hpp"
#include "platform/launch_at_login.hpp"

namespace vornmcp {

struct AppContext;

// Who the application is, as the page may ask.
struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
  // How the panel was packaged ("deb", ...); empty when it runs unpackaged.
  std::optional<std::string> package_type;
};

// What the page's shell operations work with, the real values supplied at start-up.
struct PageServicesSetup {
  AppIdentity identity;
  // The links the page may open: an ECMAScript expression searched in the link.
  std::string link_rule;
  std::filesystem::path home;
  // The folder of the running executable: the bundled tool lives in its binaries/.
  std::filesystem::path executable_dir;
  // The panel's own entry, or why it cannot be formed (then the launch-at-login operations answer that).
  std::expected<LaunchAtLogin, std::string> launch_at_login;
  EnvironmentLookup environment;
};

// The state behind the page's shell operations: the listeners of its events, the children it
// started and the log it follows. Lives as long as the shell runs; stop() ends the children when the shell ends.
struct PageServices {
  explicit PageServices(PageServicesSetup setup);
  PageServices(const PageServices&) = delete;
  PageServices& operator=(const PageServices&) = delete;

  AppIdentity identity;
  std::filesystem::path home;
  std::filesystem::path executable_dir;
  std::expected<LaunchAtLogin, std::string> launch_at_login;
  EnvironmentLookup environment;
  // Empty when the link rule did not compile; `link_rule_error` says why, and links are refused.
  std::optional<LinkRule> link_rule;
  std::optional<std::string> link_rule_error;
  PageEvents events;
  PageChildren children;
  PageLogWatch log_watch;
};

// The panel's real values: the manifest's identity and link rule, the context's folders, the
// panel's launch-at-login entry and the process environment.
PageServicesSetup panel_page_services_setup(const AppContext& context);

}  // namespace vornmcp
