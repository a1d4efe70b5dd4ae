#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vornmcp {

// A running process that is the tool's service. The pid alone could name a later process once
// this one is gone; with its start time it names this one only.
struct ServiceProcess {
  pid_t pid = 0;
  // Clock ticks after boot on Linux; 0 where the system does not say.
  std::uint64_t start_time = 0;

  bool operator==(const ServiceProcess&) const = default;
};

// The rule on a command line: the tool ("vornmcp") is the program `executable` (its file, when it
// can be read; " (deleted)" after a replaced file is allowed), or argv[0], or the script an
// interpreter runs (the first argument after argv[0] that is no option); and an argument after the
// tool's is "serve".
bool runs_the_service(std::optional<std::string_view> executable, std::span<const std::string> arguments);

// `pid` as the tool's service: a live process (no zombie) of this user's that runs the service by
// the rule above, else nothing. Reads its files under /proc with bounded, non-blocking reads.
std::optional<ServiceProcess> identify_service_process(pid_t pid);

// Whether the process identified earlier still runs: same pid, same start time, no zombie.
bool still_running(const ServiceProcess& process);

}  // namespace vornmcp
