// The serve.pid parser on arbitrary text agrees with a digit-by-digit reading of the same rule.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "service/pid_text.hpp"

namespace {

std::optional<std::uint32_t> reference_pid(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (vornmcp::parse_pid_text(text) != reference_pid(text)) __builtin_trap();
  return 0;
}
