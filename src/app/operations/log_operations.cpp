// plugin:log|…: the service log as the log view follows it, and its folder in the file manager.

#include <limits>

#include "app/call_table.hpp"
#include "app/operations/page_log_watch.hpp"
#include "app/page_services.hpp"
#include "app/shell.hpp"
#include "service/log_tail.hpp"

namespace vornmcp {
namespace {

// A file: URI of an absolute path, each byte outside the unreserved and path characters escaped.
std::string log_folder_uri(const std::filesystem::path& folder) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char byte : folder.string()) {
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(byte)) != std::string_view::npos;
    if (plain) {
      uri += static_cast<char>(byte);
    } else {
      uri += '%';
      uri += hex[byte >> 4];
      uri += hex[byte & 0xF];
    }
  }
  return uri;
}

std::expected<Job, std::string> watch_log(const CallSite& site, const Arguments&) {
  return Job([page = site.page, window = site.caller.window]() -> CallResult {
    auto id = page->log_watch.start(service_log_path(page->home), *window);
    if (!id) return std::unexpected(id.error());
    return *id;
  });
}

std::expected<Job, std::string> unwatch_log(const CallSite& site, const Arguments& arguments) {
  auto id = arguments.integer("watchId", 1, std::numeric_limits<std::uint32_t>::max());
  if (!id) return std::unexpected(id.error());
  return Job(
      [page = site.page, id = static_cast<std::uint32_t>(*id)]() -> CallResult { return page->log_watch.stop(id); });
}

std::expected<Job, std::string> open_log_folder(const CallSite& site, const Arguments&) {
  // The folder is the panel's to name: the page cannot make the file manager open another path.
  return Job([shell = site.caller.shell, folder = service_log_path(site.page->home).parent_path()]() -> CallResult {
    if (!folder.is_absolute()) return std::unexpected("the log folder is unknown: the home folder is not known");
    auto opened = shell->open_uri(log_folder_uri(folder));
    if (!opened) return std::unexpected(opened.error());
    return nullptr;
  });
}

constexpr CallEntry log_operation_rows[] = {
    {"plugin:log|watch", Access::app_page, Runs::on_worker, watch_log},
    {"plugin:log|unwatch", Access::app_page, Runs::on_worker, unwatch_log},
    // On the UI thread, where the shell hands links to the desktop.
    {"plugin:log|open_folder", Access::app_page, Runs::on_caller, open_log_folder},
};

}  // namespace

std::span<const CallEntry> log_operations() { return log_operation_rows; }

}  // namespace vornmcp
