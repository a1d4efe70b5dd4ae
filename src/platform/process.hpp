#pragma once

#include <chrono>
#include <expected>
#include <span>
#include <string>

namespace vornmcp {

struct ProcessOutput {
  // The exit status, or -1 when a signal ended the child.
  int exit_status = -1;
  std::string standard_output;
  std::string standard_error;

  bool succeeded() const { return exit_status == 0; }
};

struct RunOptions {
  // Past this the child and its process group are killed and the run counts as failed.
  std::chrono::milliseconds time_limit;
  // The child shares the panel's standard streams and nothing is captured (for programs that may
  // talk to the user's terminal, such as sudo).
  bool inherit_streams = false;
};

// Starts argv[0] directly with the argument list (a name without a slash is looked up in PATH),
// standard input from the null device, and collects its output until it exits. Fails with the
// OS error text when the program cannot be started, or with a text naming the time limit.
std::expected<ProcessOutput, std::string> run_process(std::span<const std::string> argv, RunOptions options);

}  // namespace vornmcp
