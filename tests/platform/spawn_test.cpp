// spawn_child's two ways of starting a child, posix_spawn and fork/exec with the parent-death
// signal, set the child up the same way.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <sstream>
#include <thread>

#include "platform/child_process.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using testing::TempDir;

struct Outcome {
  ChildExit exit;
  std::string output;
  std::string error;
};

Outcome run_to_end(const SpawnRequest& request) {
  auto child = spawn_child(request);
  if (!child) {
    ADD_FAILURE() << child.error();
    return {};
  }
  Outcome outcome;
  pump_output(child->output.get(), child->error.get(), -1, std::nullopt,
              [&](ChildStream stream, std::string_view chunk) {
                (stream == ChildStream::standard_output ? outcome.output : outcome.error).append(chunk);
              });
  outcome.exit = wait_for_exit(child->pid);
  return outcome;
}

class SpawnChild : public ::testing::TestWithParam<bool> {};

TEST_P(SpawnChild, StartsTheChildInTheFolderWithItsOwnGroupDefaultSignalsAndNoOtherDescriptors) {
  TempDir dir;
  // A descriptor of the panel's that is not close-on-exec, a blocked signal and an ignored one:
  // none of them is the child's business.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  struct sigaction ignore {
  }, old_action{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR2, &ignore, &old_action);

  const std::string arguments[] = {"-c",
                                   "pwd; ls /proc/self/fd | sort -n | tr '\\n' ' '; echo; "
                                   "grep -E '^(SigBlk|SigIgn):' /proc/self/status; "
                                   "cut -d ' ' -f 5 /proc/$$/stat; echo $$; echo to-error >&2; exit 7"};
  const Outcome outcome = run_to_end({.program = "/bin/sh",
                                      .arguments = arguments,
                                      .input = ChildStreams::null_device,
                                      .output = ChildStreams::piped,
                                      .group = ChildGroup::own_group,
                                      .working_directory = dir.path(),
                                      .die_with_panel = GetParam()});
  ::sigaction(SIGUSR2, &old_action, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(leaked);

  std::istringstream lines(outcome.output);
  std::string folder, descriptors, blocked_line, ignored_line, group, pid;
  std::getline(lines, folder);
  std::getline(lines, descriptors);
  std::getline(lines, blocked_line);
  std::getline(lines, ignored_line);
  std::getline(lines, group);
  std::getline(lines, pid);
  EXPECT_EQ(folder, std::filesystem::canonical(dir.path()).string());
  // 0, 1, 2 and the one ls opened to list the folder.
  EXPECT_EQ(descriptors, "0 1 2 3 ") << outcome.output;
  // Signals 1 to 31; glibc's posix_spawn leaves its own two internal ones (32, 33) ignored.
  const auto standard_signals = [](const std::string& line) {
    return std::stoull(line.substr(line.find('\t') + 1), nullptr, 16) & 0x7fffffffull;
  };
  EXPECT_EQ(standard_signals(blocked_line), 0u) << blocked_line;
  EXPECT_EQ(standard_signals(ignored_line), 0u) << ignored_line;
  EXPECT_EQ(group, pid) << "the child leads a group of its own";
  EXPECT_EQ(outcome.error, "to-error\n");
  EXPECT_EQ(outcome.exit, (ChildExit{.code = 7, .signal = std::nullopt}));
}

TEST_P(SpawnChild, AProgramThatCannotStartGivesTheOsErrorText) {
  TempDir dir;
  testing::write_text(dir / "not-executable", "#!/bin/sh\n");
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {dir / "missing", "No such file or directory (os error 2)"},
      {dir / "not-executable", "Permission denied (os error 13)"},
  };
  for (const auto& [program, text] : cases) {
    SCOPED_TRACE(program);
    auto child = spawn_child(
        {.program = program.string(), .arguments = {}, .working_directory = {}, .die_with_panel = GetParam()});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), text);
  }
  auto in_missing_folder = spawn_child({.program = "/bin/true",
                                        .arguments = {},
                                        .working_directory = dir / "no-such-folder",
                                        .die_with_panel = GetParam()});
  ASSERT_FALSE(in_missing_folder);
  EXPECT_EQ(in_missing_folder.error(), "No such file or directory (os error 2)");
}

INSTANTIATE_TEST_SUITE_P(BothWays, SpawnChild, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ForkWithParentDeathSignal" : "PosixSpawn"; });

TEST(SpawnChildToDieWithThePanel, TheChildIsKilledWhenTheThreadThatStartedItEnds) {
  // The kernel sends the signal when the starting thread ends; the panel's end ends them all.
  const std::string arguments[] = {"100"};
  pid_t pid = 0;
  std::thread starter([&] {
    auto child = spawn_child({.program = "/bin/sleep",
                              .arguments = arguments,
                              .output = ChildStreams::null_device,
                              .working_directory = {},
                              .die_with_panel = true});
    ASSERT_TRUE(child) << child.error();
    pid = child->pid;
  });
  starter.join();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_for_exit(pid), (ChildExit{.code = std::nullopt, .signal = SIGKILL}));
}

TEST(SpawnChildToDieWithThePanel, NeedsAPathNotANameToLookUp) {
  const std::string arguments[] = {"0"};
  auto child = spawn_child({.program = "sleep",
                            .arguments = arguments,
                            .search_path = true,
                            .working_directory = {},
                            .die_with_panel = true});
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "Invalid argument (os error 22)");
}

}  // namespace
}  // namespace vornmcp
