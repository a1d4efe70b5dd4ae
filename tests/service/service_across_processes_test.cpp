// One service however many panel processes start, stop and restart it at once:
// the terminal entry run as separate processes, each with the stand-in tool
// beside it and a home of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "platform/child_process.hpp"
#include "service/service_process_support.hpp"
#include "service/service_record.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// A panel installed in a folder of its own with the stand-in as its bundled
// tool; every service it starts appends "pid=N" to `report`, so the test sees
// each service ever started.
struct InstalledPanel {
  TempDir dir;
  std::filesystem::path home = dir / "home";
  std::filesystem::path panel = dir / "app/vornmcp-panel";
  std::filesystem::path report = dir / "report";

  InstalledPanel() {
    testing::place_stand_in(dir / "app");
    std::filesystem::copy_file(VORNMCP_PANEL_EXE, panel);
    std::filesystem::create_directories(home);
  }
  ~InstalledPanel() {
    // Also the recorded one, which may not have reported yet when a test stops early.
    if (auto recorded = read_service_record(home)) {
      if (process_start_time(recorded->pid) == recorded->start_time) ::kill(recorded->pid, SIGKILL);
    }
    for (pid_t pid : started()) ::kill(pid, SIGKILL);
  }

  ProcessOutput run(const std::string& command) const {
    const std::vector<std::string> argv{"env", "HOME=" + home.string(), "STANDIN_REPORT=" + report.string(),
                                        panel.string(), command};
    auto output = run_process(argv, {.time_limit = 60s});
    EXPECT_TRUE(output.has_value()) << output.error();
    return output.value_or(ProcessOutput{});
  }

  nlohmann::json status() const {
    const ProcessOutput output = run("get_status");
    EXPECT_EQ(output.exit_status, 0) << output.standard_error;
    return nlohmann::json::parse(output.standard_output, nullptr, false);
  }

  // Every service started so far, in order.
  std::vector<pid_t> started() const {
    std::vector<pid_t> pids;
    if (!std::filesystem::exists(report)) return pids;
    const std::string text = testing::read_text(report);
    static const std::regex line(R"(pid=(\d+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
      pids.push_back(std::stoi((*it)[1]));
    }
    return pids;
  }

  // Whether, once the services started last have reported, exactly `count` run, and still do a
  // moment later (a late second start would show then).
  bool settles_at(std::size_t count) const {
    if (!testing::eventually([&] { return alive().size() == count; })) return false;
    std::this_thread::sleep_for(500ms);
    return alive().size() == count;
  }

  std::vector<pid_t> alive() const {
    std::vector<pid_t> pids = started();
    std::erase_if(pids, [](pid_t pid) { return !testing::is_alive(pid); });
    return pids;
  }
};

// Runs every command as its own panel process, all at the same moment.
void run_at_once(const InstalledPanel& panel, const std::vector<std::string>& commands) {
  std::vector<std::thread> callers;
  callers.reserve(commands.size());
  for (const std::string& command : commands) {
    callers.emplace_back([&panel, command] {
      const ProcessOutput output = panel.run(command);
      EXPECT_EQ(output.exit_status, 0) << command << ": " << output.standard_output << output.standard_error;
    });
  }
  for (auto& caller : callers) caller.join();
}

TEST(ServiceAcrossProcesses, AServiceStartedFromOneTerminalCallIsSeenAndStoppedByOthers) {
  InstalledPanel panel;
  const ProcessOutput started = panel.run("start_service");
  ASSERT_EQ(started.exit_status, 0) << started.standard_error;
  ASSERT_TRUE(panel.settles_at(1));
  const pid_t service = panel.alive().front();
  // The stand-in writes no serve.pid here: only the panel's own record can
  // tell.
  EXPECT_FALSE(std::filesystem::exists(panel.home / ".vorn/serve.pid"));

  const nlohmann::json status = panel.status();
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["pid"], service);

  EXPECT_EQ(panel.run("start_service").exit_status, 0);
  EXPECT_EQ(panel.started().size(), 1u) << "a second start started another service";

  const ProcessOutput stopped = panel.run("stop_service");
  EXPECT_EQ(stopped.exit_status, 0) << stopped.standard_output << stopped.standard_error;
  EXPECT_EQ(nlohmann::json::parse(stopped.standard_output, nullptr, false)["running"], false);
  EXPECT_TRUE(testing::eventually([&] { return !testing::is_alive(service); }));
  EXPECT_FALSE(std::filesystem::exists(service_record_path(panel.home)));
  EXPECT_EQ(panel.status()["running"], false);
}

TEST(ServiceAcrossProcesses, TwentyStartsAtOnceStartOneService) {
  InstalledPanel panel;
  run_at_once(panel, std::vector<std::string>(20, "start_service"));
  ASSERT_TRUE(panel.settles_at(1)) << "services started: " << panel.started().size();
  EXPECT_EQ(panel.started().size(), 1u);
  EXPECT_EQ(panel.status()["pid"], panel.alive().front());
}

TEST(ServiceAcrossProcesses, AMixOfCallsAtOnceEndsAsTheLastCallAsked) {
  struct Case {
    const char* last;
    std::size_t running;
  };
  const Case cases[] = {{"start_service", 1}, {"stop_service", 0}, {"restart_service", 1}};
  const std::string mix[] = {"start_service", "stop_service", "restart_service", "start_service", "restart_service"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    InstalledPanel panel;
    std::vector<std::string> commands;
    for (std::size_t i = 0; i < 20; ++i) commands.push_back(mix[i % std::size(mix)]);
    run_at_once(panel, commands);
    const ProcessOutput last = panel.run(c.last);
    ASSERT_EQ(last.exit_status, 0) << last.standard_output << last.standard_error;
    const bool answered_running = nlohmann::json::parse(last.standard_output, nullptr, false)["running"] == true;
    EXPECT_EQ(answered_running, c.running == 1);
    // A stop answers once the service has ended; nothing may outlive it or
    // start beside it.
    EXPECT_TRUE(panel.settles_at(c.running)) << "services started: " << panel.started().size();
    EXPECT_EQ(panel.status()["running"], c.running == 1);
  }
}

}  // namespace
}  // namespace vornmcp
