#include "service/service_process.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "service/service_process_support.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using testing::RunningProcess;
using testing::TempDir;

TEST(ServiceProcess, TheCommandLineRuleNamesTheToolAndItsServe) {
  // The scripts this table's machine holds, by the interpreter their "#!" line resolves to.
  const ScriptInterpreter interpreter_of = [](std::string_view script) -> std::optional<std::string> {
    if (script == "/app/binaries/vornmcp" || script == "vornmcp") return "/usr/bin/dash";
    if (script == "/n/bin/vornmcp") return "node";
    return std::nullopt;
  };
  struct Case {
    const char* name;
    std::optional<std::string_view> executable;
    std::vector<std::string> arguments;
    bool service;
  };
  const Case cases[] = {
      {"the tool's own executable", "/home/u/.vorn/bin/vornmcp", {"vornmcp", "serve"}, true},
      {"its file replaced while it runs",
       "/home/u/.vorn/bin/vornmcp (deleted)",
       {"/home/u/.vorn/bin/vornmcp", "serve"},
       true},
      {"renamed in argv[0], the file decides", "/opt/x/vornmcp", {"mcp-service", "--port", "1", "serve"}, true},
      {"a script after its interpreter", "/usr/bin/dash", {"/bin/sh", "/app/binaries/vornmcp", "serve"}, true},
      {"a relative script", "/usr/bin/dash", {"/bin/sh", "vornmcp", "serve"}, true},
      {"an interpreter's options before the script",
       "/usr/bin/node",
       {"node", "--no-warnings", "/n/bin/vornmcp", "serve"},
       true},
      {"no executable to read, argv[0] merely says so",
       std::nullopt,
       {"/usr/lib/app/binaries/vornmcp", "serve"},
       false},
      {"argv[0] says vornmcp, the executable is a shell",
       "/usr/bin/dash",
       {"/x/vornmcp", "-c", "sleep 9", "serve"},
       false},
      {"tail -f of a file named vornmcp", "/usr/bin/tail", {"tail", "-f", "/app/binaries/vornmcp", "serve"}, false},
      {"another interpreter than the script's",
       "/usr/bin/python3",
       {"python3", "/app/binaries/vornmcp", "serve"},
       false},
      {"an argument named vornmcp that is no script", "/usr/bin/dash", {"sh", "/elsewhere/vornmcp", "serve"}, false},
      {"the tool without serve", "/home/u/.vorn/bin/vornmcp", {"vornmcp", "mcp"}, false},
      {"serve only as the tool's own name", "/usr/bin/serve", {"serve", "vornmcp"}, false},
      {"serve before the tool", "/usr/bin/dash", {"sh", "serve", "/app/binaries/vornmcp"}, false},
      {"another program's serve", "/usr/bin/python3", {"python3", "-m", "http.server", "serve"}, false},
      {"a longer name", "/usr/bin/vornmcp-desktop", {"vornmcp-desktop", "serve"}, false},
      {"a folder of that name", "/usr/bin/dash", {"sh", "/vornmcp/run", "serve"}, false},
      {"the tool as a later argument of a script",
       "/usr/bin/dash",
       {"sh", "/app/start", "/app/binaries/vornmcp", "serve"},
       false},
      {"an empty command line (a kernel thread)", std::nullopt, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runs_the_service(c.executable, c.arguments, interpreter_of), c.service);
  }
}

TEST(ServiceProcess, ProcFilesReadThoughTheyReportNoSize) {
  // The bounded reader takes the size as a hint only: /proc files say 0 and still have content.
  for (const char* name : {"/proc/self/stat", "/proc/self/cmdline"}) {
    SCOPED_TRACE(name);
    auto text = read_regular_file(name, 1 << 20);
    ASSERT_TRUE(text) << text.error().text;
    EXPECT_FALSE(text->empty());
  }
}

TEST(ServiceProcess, OnlyTheToolsRunningServiceIsIdentified) {
  TempDir dir;
  const auto tool_copy = testing::shell_named_tool(dir / "bin");
  const std::string keep_running = "while :; do sleep 1; done";
  const std::string stand_in = std::string(VORNMCP_TEST_FIXTURES) + "/vornmcp";

  struct Case {
    const char* name;
    std::function<std::unique_ptr<RunningProcess>()> start;
    bool service;
  };
  const std::vector<Case> cases = {
      {"sleep",
       [] {
         return std::make_unique<RunningProcess>("/bin/sleep", std::vector<std::string>{"sleep", "100"});
       },
       false},
      {"argv[0] vornmcp without serve",
       [] {
         return std::make_unique<RunningProcess>("/bin/sleep", std::vector<std::string>{"vornmcp", "100"});
       },
       false},
      {"argv[0] vornmcp with serve, but a shell's executable",
       [&] {
         return std::make_unique<RunningProcess>("/bin/sh",
                                                 std::vector<std::string>{"/x/vornmcp", "-c", keep_running, "serve"});
       },
       false},
      {"tail -f of the tool's file with serve",
       [&] {
         return std::make_unique<RunningProcess>("/usr/bin/tail",
                                                 std::vector<std::string>{"tail", "-f", stand_in, "serve"});
       },
       false},
      {"the stand-in run by another interpreter",
       [&] {
         return std::make_unique<RunningProcess>("/bin/bash", std::vector<std::string>{"bash", stand_in, "serve"});
       },
       false},
      {"the stand-in tool's serve", [] { return testing::start_stand_in_service(); }, true},
      {"the stand-in tool's mcp",
       [] {
         return std::make_unique<RunningProcess>(
             "/bin/sh", std::vector<std::string>{"/bin/sh", std::string(VORNMCP_TEST_FIXTURES) + "/vornmcp", "mcp"},
             std::vector<std::string>{"STANDIN_MCP=silent"});
       },
       false},
      {"an executable named vornmcp, started under another name",
       [&] {
         return std::make_unique<RunningProcess>(tool_copy,
                                                 std::vector<std::string>{"agent", "-c", keep_running, "serve"});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto process = c.start();
    ASSERT_GT(process->pid(), 0);
    const auto found = identify_service_process(process->pid());
    EXPECT_EQ(found.has_value(), c.service);
    if (found) {
      EXPECT_EQ(found->pid, process->pid());
      EXPECT_TRUE(still_running(*found));
      process->stop();
      EXPECT_FALSE(still_running(*found)) << "a reaped process still counted";
    }
  }

  // Replaced on disk while it runs (the tool was updated): still the service.
  RunningProcess replaced(tool_copy, {"agent", "-c", keep_running, "serve"});
  ASSERT_TRUE(identify_service_process(replaced.pid()));
  std::filesystem::remove(tool_copy);
  EXPECT_TRUE(identify_service_process(replaced.pid()));

  EXPECT_FALSE(identify_service_process(1)) << "pid 1 is the system's, whatever serve.pid says";
  EXPECT_FALSE(identify_service_process(testing::exited_pid()));
  EXPECT_FALSE(identify_service_process(0));
  EXPECT_FALSE(identify_service_process(-1));
}

TEST(ServiceProcess, AZombieIsNoLongerTheService) {
  TempDir dir;
  RunningProcess service(testing::shell_named_tool(dir.path()), {"vornmcp", "-c", "exit 0", "serve"});
  // Ended, not yet reaped by us.
  ASSERT_TRUE(testing::eventually([&] { return testing::process_state(service.pid()) == 'Z'; }));
  EXPECT_FALSE(identify_service_process(service.pid()));
}

TEST(ServiceProcess, AnEarlierIdentityDoesNotCarryOverToAnotherProcess) {
  TempDir dir;
  RunningProcess service(testing::shell_named_tool(dir.path()),
                         {"vornmcp", "-c", "while :; do sleep 1; done", "serve"});
  auto found = identify_service_process(service.pid());
  ASSERT_TRUE(found);
  ServiceProcess earlier = *found;
  // The same pid with another start time stands for a later process that took the pid over.
  earlier.start_time -= 1;
  EXPECT_FALSE(still_running(earlier));
}

TEST(ServiceProcess, OnlyTheOwnUsersServiceOutsideTheAskersGroupCounts) {
  // The same service, asked about by owners that differ from it in one respect each.
  auto service = testing::start_stand_in_service();
  ASSERT_GT(service->pid(), 0);
  const ServiceOwner me = this_process_owner();
  struct Case {
    const char* name;
    ServiceOwner owner;
    bool counts;
  };
  const Case cases[] = {
      {"this user, another group", me, true},
      {"another user", {.user = me.user + 1, .process_group = me.process_group}, false},
      {"the service's own group is the asker's", {.user = me.user, .process_group = ::getpgid(service->pid())}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(identify_service_process(service->pid(), c.owner).has_value(), c.counts);
  }
}

TEST(ServiceProcess, AnotherUsersRealServiceIsNotOurs) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  TempDir dir;
  // Where the other user can read the stand-in.
  const auto tool = testing::place_stand_in(dir / "app") / "binaries/vornmcp";
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755), std::filesystem::perm_options::add);
  std::filesystem::permissions(dir / "app", std::filesystem::perms(0755), std::filesystem::perm_options::add);
  std::filesystem::permissions(dir / "app/binaries", std::filesystem::perms(0755), std::filesystem::perm_options::add);
  std::filesystem::permissions(tool, std::filesystem::perms(0755));
  RunningProcess other("/usr/bin/setpriv",
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", tool.string(), "serve"},
                       {"HOME=/nonexistent"});
  ASSERT_TRUE(testing::eventually([&] {
    return testing::command_line(other.pid()).find("serve") != std::string::npos &&
           testing::command_line(other.pid()).starts_with("/bin/sh");
  })) << testing::command_line(other.pid());
  EXPECT_FALSE(identify_service_process(other.pid()));
  // The same rule with the other user asking: it would be that user's service.
  EXPECT_TRUE(
      identify_service_process(other.pid(), {.user = 65534, .process_group = this_process_owner().process_group}));
}

TEST(ServiceProcess, AServiceInThePanelsOwnProcessGroupIsNotTaken) {
  // A wrapper that leads the panel's group and runs the tool: stopping "the service" by its group
  // would end the panel too. Here the test process plays the panel and starts the stand-in in its group.
  const std::string tool = std::string(VORNMCP_TEST_FIXTURES) + "/vornmcp";
  pid_t pid = 0;
  std::vector<std::string> argv_text{"/bin/sh", tool, "serve"};
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
  struct KillAndReap {
    pid_t pid;
    ~KillAndReap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } kill_and_reap{pid};
  ASSERT_TRUE(testing::eventually([&] { return !testing::command_line(pid).empty(); }));
  ASSERT_EQ(::getpgid(pid), ::getpgrp());
  EXPECT_FALSE(identify_service_process(pid));
}

}  // namespace
}  // namespace vornmcp
