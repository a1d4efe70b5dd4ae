#pragma once

#include <future>
#include <map>
#include <memory>

#include "app/manifest.hpp"
#include "app/task_runner.hpp"
#include "plugins/fake_window_host.hpp"
#include "plugins/shell_operations.hpp"

namespace vornmcp::testing {

inline constexpr Caller app_page{"main", true};

inline ShellOperationsSetup test_setup(std::filesystem::path executable_dir = "/nonexistent-exe",
                                       std::filesystem::path home = "/nonexistent-home",
                                       std::map<std::string, std::string> environment = {}) {
  return ShellOperationsSetup{
      .identity = {.name = "Vornmcp",
                   .version = "1.0.0",
                   .identifier = "com.vorn.mcp.desktop",
                   .shell_version = "WebKitGTK 2.50.1",
                   .package_type = std::nullopt},
      .link_rule = std::string(app_manifest().link_rule),
      .home = std::move(home),
      .executable_dir = std::move(executable_dir),
      .launch_at_login = std::unexpected(std::string("no launch-at-login entry in this test")),
      .environment = [environment = std::move(environment)](std::string_view name) -> std::optional<std::string> {
        auto found = environment.find(std::string(name));
        if (found == environment.end()) return std::nullopt;
        return found->second;
      },
  };
}

// The host, the runner and the operations in the order the shell must keep: the operations go
// first, then the runner finishes what is pending, then the host.
struct OperationsFixture {
  explicit OperationsFixture(ShellOperationsSetup setup = test_setup()) : operations(std::move(setup), host, runner) {}

  FakeWindowHost host;
  TaskRunner runner;
  ShellOperations operations;

  // Dispatches and waits for the answer; a refused call comes back as its message.
  std::expected<CommandResult, std::string> call(std::string_view name, const json& arguments = json::object(),
                                                 const Caller& caller = app_page) {
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto future = answer->get_future();
    auto accepted = operations.dispatch(name, arguments, caller,
                                        [answer](CommandResult result) { answer->set_value(std::move(result)); });
    if (!accepted) return std::unexpected(accepted.error());
    return future.get();
  }

  // The answer of a call that must succeed; fails the test and gives null otherwise.
  json value(std::string_view name, const json& arguments = json::object()) {
    auto result = call(name, arguments);
    if (!result) {
      ADD_FAILURE() << name << " refused: " << result.error();
      return nullptr;
    }
    if (!*result) {
      ADD_FAILURE() << name << " failed: " << result->error();
      return nullptr;
    }
    return **result;
  }

  // The error of a call that runs but fails.
  std::string failure(std::string_view name, const json& arguments = json::object()) {
    auto result = call(name, arguments);
    if (!result) {
      ADD_FAILURE() << name << " refused: " << result.error();
      return {};
    }
    if (*result) {
      ADD_FAILURE() << name << " answered " << (*result)->dump();
      return {};
    }
    return result->error();
  }
};

}  // namespace vornmcp::testing
