#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"
#include "app/task_runner.hpp"

namespace vornmcp {

// Called exactly once with a command's answer, on a worker thread; the shell hands it on to
// the thread that owns the page.
using Responder = std::function<void(CommandResult)>;

// Routes the page's calls to the commands by exact name.
class Bridge {
 public:
  // The panel's table: every subsystem's commands.
  Bridge(AppContext& context, TaskRunner& runner);
  Bridge(AppContext& context, TaskRunner& runner, std::vector<Command> commands);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Takes a call: an unknown name or a missing or non-string argument rejects it at once with a
  // message naming the command (and the key), and `respond` is never called. Otherwise the
  // command runs on a worker and `respond` gets its answer.
  std::expected<void, std::string> dispatch(std::string_view name, const json& arguments, Responder respond);

  std::vector<std::string_view> command_names() const;

 private:
  AppContext& context_;
  TaskRunner& runner_;
  std::vector<Command> commands_;
};

}  // namespace vornmcp
