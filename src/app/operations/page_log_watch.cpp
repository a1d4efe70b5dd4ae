#include "app/operations/page_log_watch.hpp"

namespace vornmcp {

std::expected<std::uint32_t, Error> PageLogWatch::start(const std::filesystem::path& file, ShellWindow& window) {
  std::lock_guard guard(mutex_);
  running_.reset();
  running_id_ = 0;
  const std::uint32_t id = ++last_id_;
  auto watch = LogWatch::start(file, quiet_, [&window, id] {
    window.deliver(log_changed_channel, nlohmann::ordered_json{{"watch", id}});
  });
  if (!watch) return std::unexpected(watch.error());
  running_ = std::move(*watch);
  running_id_ = id;
  return id;
}

bool PageLogWatch::stop(std::uint32_t id) {
  std::lock_guard guard(mutex_);
  if (id == 0 || id != running_id_) return false;
  running_.reset();
  running_id_ = 0;
  return true;
}

void PageLogWatch::stop() {
  std::lock_guard guard(mutex_);
  running_.reset();
  running_id_ = 0;
}

}  // namespace vornmcp
