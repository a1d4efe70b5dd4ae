#include "app/bridge.hpp"

#include <algorithm>

namespace vornmcp {
namespace {

std::vector<Command> all_commands() {
  std::vector<Command> table;
  for (auto&& part : {service_commands(), settings_commands(), install_commands(), editor_commands()}) {
    table.insert(table.end(), part.begin(), part.end());
  }
  return table;
}

}  // namespace

Bridge::Bridge(AppContext& context, TaskRunner& runner) : Bridge(context, runner, all_commands()) {}

Bridge::Bridge(AppContext& context, TaskRunner& runner, std::vector<Command> commands)
    : context_(context), runner_(runner), commands_(std::move(commands)) {}

std::expected<void, std::string> Bridge::dispatch(std::string_view name, const json& arguments, Responder respond) {
  auto command = std::ranges::find(commands_, name, &Command::name);
  if (command == commands_.end()) return std::unexpected("command " + std::string(name) + " not found");

  std::string argument;
  if (command->argument_key) {
    const std::string key(*command->argument_key);
    auto value = arguments.is_object() ? arguments.find(key) : arguments.end();
    if (value == arguments.end() || !value->is_string()) {
      return std::unexpected("invalid arguments for command " + std::string(name) + ": missing string argument " + key);
    }
    argument = value->get<std::string>();
  }

  runner_.post([run = command->run, &context = context_, argument = std::move(argument),
                respond = std::move(respond)] {
    CommandResult result;
    try {
      result = run(context, argument);
    } catch (const std::exception& error) {
      result = std::unexpected(std::string(error.what()));
    }
    respond(std::move(result));
  });
  return {};
}

std::vector<std::string_view> Bridge::command_names() const {
  std::vector<std::string_view> names;
  for (const Command& command : commands_) names.push_back(command.name);
  return names;
}

}  // namespace vornmcp
