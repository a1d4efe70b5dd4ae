// The AI clients' commands as the page calls them.

#include "app/app_context.hpp"
#include "app/call_table.hpp"
#include "editor/catalogue.hpp"
#include "editor/configuration_writer.hpp"
#include "editor/detection.hpp"

namespace vornmcp {
namespace {

// The page's record: the five original keys first, in this order, then the newer ones.
json record_json(const ClientRecord& record) {
  return {{"id", record.id},
          {"name", record.name},
          {"installed", record.installed},
          {"configured", record.configured},
          {"config_path", record.config_path ? json(*record.config_path) : json(nullptr)},
          {"state", state_name(record.state)},
          {"format", format_name(record.format)}};
}

CallResult detect_editors_call(AppContext& context) {
  json records = json::array();
  for (const ClientRecord& record : detect_editors(client_homes_from_environment(context.home), compiled_platform)) {
    records.push_back(record_json(record));
  }
  return records;
}

std::expected<Job, std::string> configure_editor_call(const CallSite& site, const Arguments& arguments) {
  auto id = arguments.string("editorId");
  if (!id) return std::unexpected(id.error());
  return Job([&context = site.context, id = std::move(*id)]() -> CallResult {
    auto written = configure_editor(client_homes_from_environment(context.home), compiled_platform, id);
    if (!written) return std::unexpected(written.error());
    return json(*written);
  });
}

constexpr CallEntry commands[] = {
    {"detect_editors", Access::anyone, Runs::on_worker, context_command<detect_editors_call>},
    {"configure_editor", Access::anyone, Runs::on_worker, configure_editor_call},
};

}  // namespace

std::span<const CallEntry> editor_commands() { return commands; }

}  // namespace vornmcp
