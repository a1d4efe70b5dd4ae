#include "app/command.hpp"
#include "editor/catalogue.hpp"
#include "editor/configuration_writer.hpp"
#include "editor/detection.hpp"

namespace vornmcp {

namespace {

// The page's record: the five original keys first, in this order, then the newer ones.
nlohmann::ordered_json record_json(const ClientRecord& record) {
  nlohmann::ordered_json out;
  out["id"] = record.id;
  out["name"] = record.name;
  out["installed"] = record.installed;
  out["configured"] = record.configured;
  out["config_path"] = record.config_path ? nlohmann::ordered_json(*record.config_path) : nullptr;
  out["state"] = state_name(record.state);
  out["format"] = format_name(record.format);
  return out;
}

}  // namespace

std::vector<Command> editor_commands() {
  return {
      {"detect_editors", std::nullopt,
       [](AppContext& context, const std::string&) -> CommandResult {
         nlohmann::ordered_json records = nlohmann::ordered_json::array();
         for (const ClientRecord& record : detect_editors(client_homes_from_environment(context.home), compiled_platform)) {
           records.push_back(record_json(record));
         }
         return records;
       }},
      {"configure_editor", "editorId",
       [](AppContext& context, const std::string& editor_id) -> CommandResult {
         auto answer = configure_editor(client_homes_from_environment(context.home), compiled_platform, editor_id);
         if (!answer) return std::unexpected(answer.error());
         return json(*answer);
       }},
  };
}

}  // namespace vornmcp
