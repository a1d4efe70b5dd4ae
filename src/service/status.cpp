#include "service/status.hpp"

#include <mutex>

#include "service/external_serve.hpp"
#include "settings/app_config.hpp"

namespace vornmcp {

std::string app_key_preview(std::string_view key) {
  std::size_t cut = std::min<std::size_t>(key.size(), 8);
  while (cut > 0 && cut < key.size() && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
  return std::string(key.substr(0, cut)) + "...";
}

ServiceStatus get_status(ServiceChild& child, const std::filesystem::path& home) {
  std::lock_guard guard(child.lock);
  ServiceStatus status;
  if (child.running()) {
    status.running = true;
    status.pid = child.pid;
  } else if (auto external = detect_external_serve(home)) {
    status.running = true;
    status.pid = static_cast<std::uint32_t>(external->pid);
  }
  AppConfig config = load_config(home);
  status.logged_in = config.app_key.has_value();
  if (config.app_key) status.app_key_preview = app_key_preview(*config.app_key);
  return status;
}

}  // namespace vornmcp
