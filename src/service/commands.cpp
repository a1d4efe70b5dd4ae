#include "app/command.hpp"
#include "service/log_tail.hpp"
#include "service/status.hpp"

namespace vornmcp {

std::vector<Command> service_commands() {
  return {
      {"get_status", std::nullopt,
       [](AppContext& context, const std::string&) -> CommandResult {
         return to_json(get_status(context.sidecar, context.home));
       }},
      {"get_log_content", std::nullopt,
       [](AppContext& context, const std::string&) -> CommandResult {
         return json(read_log_tail(service_log_path(context.home)));
       }},
  };
}

}  // namespace vornmcp
