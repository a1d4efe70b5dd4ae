#include "app/command.hpp"
#include "editor/catalogue.hpp"
#include "editor/configuration_writer.hpp"
#include "editor/detection.hpp"

namespace vornmcp {

std::vector<Command> editor_commands() {
  return {
      {"detect_editors", std::nullopt,
       [](AppContext& context, const std::string&) -> CommandResult {
         return detect_editors(context.home, compiled_platform);
       }},
      {"configure_editor", "editorId",
       [](AppContext& context, const std::string& editor_id) -> CommandResult {
         auto answer = configure_editor(context.home, compiled_platform, editor_id);
         if (!answer) return std::unexpected(answer.error());
         return json(*answer);
       }},
  };
}

}  // namespace vornmcp
