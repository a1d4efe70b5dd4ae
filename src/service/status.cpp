#include "service/status.hpp"

#include <mutex>

#include "service/crash_restarts.hpp"
#include "service/external_serve.hpp"
#include "service/log_tail.hpp"
#include "service/service_record.hpp"
#include "settings/app_config.hpp"

namespace vornmcp {

std::string app_key_preview(std::string_view key) {
  std::size_t cut = std::min<std::size_t>(key.size(), 8);
  while (cut > 0 && cut < key.size() && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
  return std::string(key.substr(0, cut)) + "...";
}

std::string end_reason_text(const ChildExit& exit) {
  if (exit.signal) return "被信号 " + std::to_string(*exit.signal) + " 终止";
  return "退出码 " + std::to_string(exit.code.value_or(0));
}

ServiceStatus get_status(ServiceChild& child, const std::filesystem::path& home) {
  std::lock_guard guard(child.lock);
  ServiceStatus status;
  if (child.running()) {
    status.running = true;
    status.pid = child.pid;
  } else if (auto recorded = detect_recorded_service(home)) {
    status.running = true;
    status.pid = static_cast<std::uint32_t>(recorded->pid);
  } else if (auto external = detect_external_serve(home)) {
    status.running = true;
    status.pid = static_cast<std::uint32_t>(external->pid);
  }
  if (!status.running && child.exit && !child.stop_asked) {
    status.ended = ServiceEnd{.reason = child.gave_up ? std::string(gave_up_text) : end_reason_text(*child.exit),
                              .output = read_log_tail(service_log_path(home),
                                                      {.lines = end_output_lines, .max_bytes = std::size_t{64} << 10})};
  }
  AppConfig config = load_config(home);
  status.logged_in = config.app_key.has_value();
  if (config.app_key) status.app_key_preview = app_key_preview(*config.app_key);
  return status;
}

}  // namespace vornmcp
