// The AI clients' commands as the page calls them.

#include "app/app_context.hpp"
#include "app/call_table.hpp"
#include "editor/catalogue.hpp"
#include "editor/configuration_writer.hpp"
#include "editor/detection.hpp"

namespace vornmcp {
namespace {

CallResult detect_editors_call(AppContext& context) { return detect_editors(context.home, compiled_platform); }

std::expected<Job, std::string> configure_editor_call(const CallSite& site, const Arguments& arguments) {
  auto id = arguments.string("editorId");
  if (!id) return std::unexpected(id.error());
  return Job([&context = site.context, id = std::move(*id)]() -> CallResult {
    auto written = configure_editor(context.home, compiled_platform, id);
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
