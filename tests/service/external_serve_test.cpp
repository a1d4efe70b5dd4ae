#include "service/external_serve.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/child_process.hpp"
#include "service/service_process_support.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using testing::TempDir;

// "{live}" stands for the running service, "{gone}" for a process that has exited.
std::string with_pids(std::string text, pid_t live, pid_t gone) {
  text = std::regex_replace(text, std::regex(R"(\{live\})"), std::to_string(live));
  return std::regex_replace(text, std::regex(R"(\{gone\})"), std::to_string(gone));
}

TEST(ExternalServe, PidFileRulesDecideWhetherAServiceRuns) {
  struct Case {
    const char* pid_file;  // nullptr: no file
    bool running;
  };
  const Case cases[] = {
      {nullptr, false},
      {"{live}", true},
      {"  {live} \n", true},
      {"\t\r\n{live}\r\n\r\n", true},
      {"\u3000\u00a0{live}\u2028\u0085", true},  // Unicode white space, not only ASCII
      {"+{live}", true},
      {"++{live}", false},
      {"-{live}", false},
      {"{live}abc", false},
      {"{live} 1", false},
      {"0x10", false},
      {"", false},
      {"+", false},
      {" \n", false},
      {"4294967296", false},
      {"99999999999999999999", false},
      {"{gone}", false},
      {"{live}\n\xff", false},  // not UTF-8 text
      // 0, and ids beyond a positive pid_t, mean groups or every process to kill(); none names the service.
      {"0", false},
      {"4294967295", false},
      {"2147483648", false},
      // A pid left over from before a reboot may name anything now.
      {"1", false},
  };
  auto service = testing::start_stand_in_service();
  const pid_t live = service->pid();
  const pid_t gone = testing::exited_pid();
  for (const Case& c : cases) {
    TempDir home;
    std::string text = c.pid_file ? with_pids(c.pid_file, live, gone) : "";
    SCOPED_TRACE(c.pid_file ? "serve.pid: \"" + text + "\"" : "no serve.pid");
    if (c.pid_file) testing::write_text(home / ".vorn/serve.pid", text);

    const auto serve = detect_external_serve(home.path());

    EXPECT_EQ(serve.has_value(), c.running);
    if (serve) {
      EXPECT_EQ(serve->pid, live);
    }
  }
  TempDir home;
  testing::write_text(home / ".vorn/serve.pid", std::to_string(gone));
  detect_external_serve(home.path());
  EXPECT_TRUE(std::filesystem::exists(home / ".vorn/serve.pid")) << "a stale pid file is left in place";
}

TEST(ExternalServe, FindsTheStandInServiceThroughThePidFileItWrites) {
  TempDir dir;
  const auto tool = testing::place_stand_in(dir / "bin") / "binaries/vornmcp";
  const std::string arguments[] = {"HOME=" + (dir / "home").string(), "STANDIN_WRITE_PID=1", tool.string(), "serve"};
  auto started = start_detached_process("/usr/bin/env", arguments);
  ASSERT_TRUE(started.has_value()) << started.error();
  testing::KillAtEnd kill_at_end;
  kill_at_end.hold(*started);

  const auto pid_file = dir / "home/.vorn/serve.pid";
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(pid_file); }));
  std::optional<ServiceProcess> serve;
  ASSERT_TRUE(testing::eventually([&] {
    serve = detect_external_serve(dir / "home");
    return serve.has_value();
  }));
  EXPECT_EQ(serve->pid, *started);
  EXPECT_EQ(testing::read_text(pid_file), std::to_string(serve->pid) + "\n");

  ::kill(serve->pid, SIGTERM);
  EXPECT_TRUE(testing::eventually([&] { return !std::filesystem::exists(pid_file); }))
      << "the stand-in removes its pid file when stopped";
}

TEST(ExternalServe, ProcessesThatAreNotTheServiceDoNotCount) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"sleep", {"sleep", "100"}},
      {"argv[0] vornmcp without serve", {"vornmcp", "100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    testing::RunningProcess process("/bin/sleep", c.argv);
    testing::write_text(home / ".vorn/serve.pid", std::to_string(process.pid()) + "\n");
    EXPECT_FALSE(detect_external_serve(home.path()));
  }
}

}  // namespace
}  // namespace vornmcp
