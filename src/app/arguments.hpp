#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/call.hpp"

namespace vornmcp {

// Reads a call's argument object. Each reader fails with a text naming the call and the key, which
// refuses the call before anything runs. A key holding null counts as missing.
class Arguments {
 public:
  Arguments(std::string_view call_name, const json& values) : call_name_(call_name), values_(values) {}

  const json* find(std::string_view key) const;

  std::expected<std::string, std::string> string(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  // Missing reads as false.
  std::expected<bool, std::string> flag(std::string_view key) const;
  // Missing reads as an empty list unless `required`.
  std::expected<std::vector<std::string>, std::string> strings(std::string_view key, bool required) const;
  std::expected<std::int64_t, std::string> integer(std::string_view key, std::int64_t low, std::int64_t high) const;

  // "invalid arguments for command NAME: WHAT" (for an operation: "for plugin:…: WHAT").
  std::string invalid(std::string_view what) const;

 private:
  std::string_view call_name_;
  const json& values_;
};

}  // namespace vornmcp
