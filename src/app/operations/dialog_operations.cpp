// plugin:dialog|choose_folder: the one way a project folder reaches the panel from the page. The
// page gets the path the user chose in the system's chooser, never one it wrote itself.

#include "app/app_context.hpp"
#include "app/call_table.hpp"
#include "app/recent_projects_place.hpp"
#include "app/shell.hpp"
#include "editor/path_text.hpp"
#include "editor/recent_projects.hpp"

namespace vornmcp {
namespace {

constexpr std::string_view chooser_title = "选择项目文件夹";

std::expected<Job, std::string> choose_folder(const CallSite& site, const Arguments&) {
  return Job([shell = site.caller.shell, window = site.caller.window, &context = site.context]() -> CallResult {
    const std::optional<std::filesystem::path> chosen = shell->choose_folder(*window, chooser_title);
    if (!chosen) return nullptr;
    auto folder = open_project_folder(chosen->native());
    if (!folder) return std::unexpected(CallError(folder.error()));
    // Remembered before the page hears of it: its later calls name this folder and are checked
    // against the list.
    // Where the commands look for it too.
    auto place = recent_projects_place(context.home, context.environment);
    if (!place) return std::unexpected(place.error());
    auto remembered = remember_project(*place, *folder);
    if (!remembered) return std::unexpected(remembered.error());
    return json(path_text(folder->path));
  });
}

constexpr CallEntry dialog_operation_rows[] = {
    // A slow worker: it waits for the user for as long as the chooser is open.
    {"plugin:dialog|choose_folder", Access::app_page, Runs::on_slow_worker, choose_folder},
};

}  // namespace

std::span<const CallEntry> dialog_operations() { return dialog_operation_rows; }

}  // namespace vornmcp
