#include "service/external_serve.hpp"

#include <signal.h>

#include <charconv>
#include <limits>

#include "platform/files.hpp"
#include "platform/utf8.hpp"
#include "service/pid_text.hpp"

namespace vornmcp {

std::optional<std::uint32_t> parse_pid_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

ExternalServe detect_external_serve(const std::filesystem::path& home) {
  auto contents = read_file(home / ".vorn" / "serve.pid");
  if (!contents || !utf8::is_valid(*contents)) return {};
  std::optional<std::uint32_t> pid = parse_pid_text(utf8::trim_white_space(*contents));
  // kill() gives 0 and negative pids a meaning of their own (the caller's process group, every
  // process), so only an id that names one process is probed.
  if (!pid || *pid == 0 || *pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return {};
  if (::kill(static_cast<pid_t>(*pid), 0) != 0) return {};
  return {.running = true, .pid = pid};
}

}  // namespace vornmcp
