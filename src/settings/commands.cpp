#include "app/command.hpp"
#include "settings/app_config.hpp"

namespace vornmcp {

std::vector<Command> settings_commands() {
  return {
      {"save_login", "key",
       [](AppContext& context, const std::string& key) -> CommandResult {
         if (auto saved = save_login(context.home, key); !saved) return std::unexpected(saved.error());
         return json(nullptr);
       }},
      {"logout", std::nullopt,
       [](AppContext& context, const std::string&) -> CommandResult {
         if (auto saved = logout(context.home); !saved) return std::unexpected(saved.error());
         return json(nullptr);
       }},
  };
}

}  // namespace vornmcp
