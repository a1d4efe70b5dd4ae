#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_context.hpp"

namespace vornmcp {

using json = nlohmann::json;

// One JSON answer, or the error text that rejects the page's call unchanged.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;

// One named command of the page. Commands with an argument take exactly one string, found in
// the call's argument object under `argument_key`.
struct Command {
  std::string_view name;
  std::optional<std::string_view> argument_key;
  std::function<CommandResult(AppContext& context, const std::string& argument)> run;
};

// Each subsystem lists the commands it offers; the bridge's table is their concatenation.
std::vector<Command> service_commands();
std::vector<Command> settings_commands();
std::vector<Command> install_commands();
std::vector<Command> editor_commands();

}  // namespace vornmcp
