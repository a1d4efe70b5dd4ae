#include "service/supervisor.hpp"

#include <iostream>
#include <string>

#include "service/external_serve.hpp"

namespace vornmcp {
namespace {

void report(const std::string& line) { std::cerr << "[desktop] " + line + "\n" << std::flush; }

std::string already_running_text(pid_t pid) {
  return "sidecar not started: a service is already running, pid=" + std::to_string(pid);
}

}  // namespace

void start_bundled_service(const std::filesystem::path& executable_dir, const std::filesystem::path& home,
                           ServiceChild& child, std::function<void()> on_end) {
  // Without the panel's own folder a relative "binaries/vornmcp" would be looked up wherever the
  // panel happens to run.
  if (executable_dir.empty()) {
    report("cannot start sidecar: the panel's executable folder is unknown");
    return;
  }
  std::lock_guard control(child.control);
  {
    std::lock_guard guard(child.lock);
    if (child.running()) {
      report(already_running_text(static_cast<pid_t>(*child.pid)));
      return;
    }
  }
  // A service started outside the panel, or by an earlier panel run; a second one would compete
  // for the same files.
  if (auto external = detect_external_serve(home)) {
    report(already_running_text(external->pid));
    return;
  }
  auto pid = spawn_service(executable_dir / "binaries" / "vornmcp", child, std::move(on_end));
  if (!pid) {
    report("failed to start sidecar: " + pid.error());
  } else {
    report("sidecar started, pid=" + std::to_string(*pid));
  }
}

}  // namespace vornmcp
