#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "app/shell.hpp"
#include "platform/error.hpp"
#include "service/log_watch.hpp"

namespace vornmcp {

// The page channel that hears {"watch": id} when the followed log changed.
inline constexpr std::string_view log_changed_channel = "log-changed";

// The log the page follows while its log view is open. One watch at a time: a page that went away
// without stopping its own (a reload, a web process that crashed) leaves it running only until the
// next page starts one, and the panel never follows the log twice.
class PageLogWatch {
 public:
  explicit PageLogWatch(std::chrono::milliseconds quiet = log_watch_quiet) : quiet_(quiet) {}
  PageLogWatch(const PageLogWatch&) = delete;
  PageLogWatch& operator=(const PageLogWatch&) = delete;

  // Ends the running watch and follows `file`, telling `window`'s page of each change; the new
  // watch's id.
  std::expected<std::uint32_t, Error> start(const std::filesystem::path& file, ShellWindow& window);
  // Ends the watch `id`; false when it is no longer the running one.
  bool stop(std::uint32_t id);
  void stop();

 private:
  std::chrono::milliseconds quiet_;
  std::mutex mutex_;
  std::uint32_t last_id_ = 0;
  std::uint32_t running_id_ = 0;
  std::unique_ptr<LogWatch> running_;
};

}  // namespace vornmcp
