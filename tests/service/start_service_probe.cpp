// A stand-in panel for the supervisor tests: starts the service the way the panel does, prints the
// pid recorded for the service (or "none") on standard output and exits at once, so the tests can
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
  vornmcp::ServiceChild child;
  vornmcp::start_bundled_service(argv[1], argv[2], child);
  std::lock_guard guard(child.lock);
  if (child.pid) {
    std::cout << *child.pid << '\n';
  } else {
    std::cout << "none\n";
  }
  return 0;
}
