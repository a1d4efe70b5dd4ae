#include "platform/executable.hpp"

#include "platform/os_error.hpp"

namespace vornmcp {

std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return std::unexpected(os_error_text(error.value()));
  return path;
}

}  // namespace vornmcp
