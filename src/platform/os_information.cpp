#include "platform/os_information.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/os_error.hpp"

namespace vornmcp {
namespace {

std::string build_arch(std::string_view machine) {
#if defined(__x86_64__)
  (void)machine;
  return "x86_64";
#elif defined(__aarch64__)
  (void)machine;
  return "aarch64";
#elif defined(__i386__)
  (void)machine;
  return "x86";
#elif defined(__arm__)
  (void)machine;
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  (void)machine;
  return "riscv64";
#else
  return std::string(machine);
#endif
}

std::string build_platform(std::string_view system) {
#if defined(__APPLE__)
  (void)system;
  return "macos";
#elif defined(__linux__)
  (void)system;
  return "linux";
#else
  std::string lower(system);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
#endif
}

std::string kernel_type(std::string_view system) {
  if (system == "Darwin") return "macos";
  std::string lower(system);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

}  // namespace

std::optional<std::string> locale_from_environment(const EnvironmentLookup& environment) {
  std::optional<std::string> value;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    value = environment(name);
    if (value) break;
  }
  if (!value) return std::nullopt;
  // language[_territory][.codeset][@modifier]
  std::string tag = value->substr(0, value->find_first_of(".@"));
  if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
  std::ranges::replace(tag, '_', '-');
  return tag;
}

std::expected<OsInformation, std::string> read_os_information(const EnvironmentLookup& environment) {
  utsname names{};
  if (::uname(&names) != 0) return std::unexpected(os_error_text(errno));
  OsInformation info;
  info.arch = build_arch(names.machine);
  info.exe_extension = "";
  info.family = "unix";
  info.os_type = kernel_type(names.sysname);
  info.platform = build_platform(names.sysname);
  info.version = names.release;
  info.locale = locale_from_environment(environment);
  return info;
}

}  // namespace vornmcp
