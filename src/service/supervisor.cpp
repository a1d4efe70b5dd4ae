#include "service/supervisor.hpp"

#include <iostream>
#include <sstream>
#include <string>

#include "platform/child_process.hpp"
#include "service/external_serve.hpp"

namespace vornmcp {

void start_service(const std::filesystem::path& executable_dir, const std::filesystem::path& home,
                   ServiceChild& child) {
  // Without the panel's own folder a relative "binaries/vornmcp" would be looked up wherever the
  // panel happens to run.
  if (executable_dir.empty()) {
    std::cerr << "[desktop] cannot start sidecar: the panel's executable folder is unknown\n" << std::flush;
    return;
  }
  // A service that is already running (started outside the panel, or by an earlier panel run) is
  // reported by get_status from serve.pid; a second one would compete for the same files.
  if (ExternalServe external = detect_external_serve(home); external.running) {
    std::ostringstream line;
    line << "[desktop] sidecar not started: a service is already running, pid=" << *external.pid << '\n';
    std::cerr << line.str() << std::flush;
    return;
  }

  const std::string arguments[] = {"serve"};
  auto pid = start_detached_process(executable_dir / "binaries" / "vornmcp", arguments);
  std::ostringstream line;
  if (!pid) {
    line << "[desktop] failed to start sidecar: " << pid.error() << '\n';
  } else {
    {
      std::lock_guard guard(child.lock);
      child.pid = static_cast<std::uint32_t>(*pid);
    }
    line << "[desktop] sidecar started, pid=" << *pid << '\n';
  }
  std::cerr << line.str() << std::flush;
}

}  // namespace vornmcp
