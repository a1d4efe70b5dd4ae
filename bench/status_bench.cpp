// get_status per call against the floor it cannot go below: reading the two files it reads.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/files.hpp"
#include "service/status.hpp"

namespace {

namespace fs = std::filesystem;

// A home holding a settings file with a key and a serve.pid naming a live process (this one), so
// every step runs: both reads, the parse and the probe.
class StatusHome {
 public:
  StatusHome() {
    home_ = fs::temp_directory_path() / ("vornmcp-status-bench-" + std::to_string(::getpid()));
    fs::create_directories(home_ / ".vorn");
    std::ofstream(home_ / ".vorn/config.json") << "{\n  \"appKey\": \"vk-0123456789abcdef\",\n  \"registryUrl\": null\n}";
    std::ofstream(home_ / ".vorn/serve.pid") << ::getpid() << '\n';
  }
  StatusHome(const StatusHome&) = delete;
  StatusHome& operator=(const StatusHome&) = delete;
  ~StatusHome() {
    std::error_code error;
    fs::remove_all(home_, error);
  }
  const fs::path& path() const { return home_; }

 private:
  fs::path home_;
};

void GetStatus(benchmark::State& state) {
  StatusHome home;
  vornmcp::ServiceChild sidecar;
  for (auto _ : state) {
    vornmcp::ServiceStatus status = vornmcp::get_status(sidecar, home.path());
    if (!status.running || !status.logged_in) state.SkipWithError("unexpected status");
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(GetStatus);

void ReadStatusFiles(benchmark::State& state) {
  StatusHome home;
  for (auto _ : state) {
    auto pid = vornmcp::read_file(home.path() / ".vorn/serve.pid");
    auto config = vornmcp::read_file(home.path() / ".vorn/config.json");
    benchmark::DoNotOptimize(pid);
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(ReadStatusFiles);

}  // namespace
