// A stand-in panel for the supervisor tests: starts the service the way the panel does, prints the
// pid recorded in SidecarState (or "none") on standard output and exits at once, so the tests can
// check what outlives it.
//   start_service_probe EXECUTABLE_DIR HOME

#include <iostream>
#include <mutex>

#include "service/supervisor.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: start_service_probe EXECUTABLE_DIR HOME\n";
    return 2;
  }
  vornmcp::AppContext context(argv[2], argv[1]);
  vornmcp::start_service(context);
  std::lock_guard guard(context.sidecar.lock);
  if (context.sidecar.pid) {
    std::cout << *context.sidecar.pid << '\n';
  } else {
    std::cout << "none\n";
  }
  return 0;
}
