#pragma once

#include <string_view>
#include <vector>

#include "app/call.hpp"
#include "app/call_table.hpp"
#include "app/task_runner.hpp"

namespace vornmcp {

struct AppContext;
struct PageServices;

// Routes every call by exact name through one table: checks who may make it, reads its arguments,
// runs its job on a worker (or on the calling thread for the window's own questions) and settles
// it exactly once. A shell backend only carries messages to call() and replies back.
class Bridge {
 public:
  // `page` may be null where no page calls (the terminal entry); its operations are then refused.
  Bridge(AppContext& context, TaskRunner& runner, PageServices* page, std::vector<CallEntry> table);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Takes one call. `reply` gets its answer: a refusal before call() returns, the answer of a job
  // that runs on the caller's thread too, a worker's later on that worker.
  void call(std::string_view name, const json& arguments, const Caller& caller, Reply reply);

  // The commands' names in table order, without the shell operations.
  std::vector<std::string_view> command_names() const;

 private:
  AppContext& context_;
  TaskRunner& runner_;
  PageServices* page_;
  std::vector<CallEntry> table_;
};

}  // namespace vornmcp
