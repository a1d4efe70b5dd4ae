#include "app/arguments.hpp"

namespace vornmcp {

const json* Arguments::find(std::string_view key) const {
  if (!values_.is_object()) return nullptr;
  auto found = values_.find(std::string(key));
  if (found == values_.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string Arguments::invalid(std::string_view what) const {
  const bool operation = call_name_.starts_with("plugin:");
  return "invalid arguments for " + std::string(operation ? "" : "command ") + std::string(call_name_) + ": " +
         std::string(what);
}

std::expected<std::string, std::string> Arguments::string(std::string_view key) const {
  const json* value = find(key);
  if (value == nullptr || !value->is_string()) {
    return std::unexpected(invalid("missing string argument " + std::string(key)));
  }
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Arguments::optional_string(std::string_view key) const {
  const json* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return std::unexpected(invalid("argument " + std::string(key) + " must be a string"));
  return value->get<std::string>();
}

std::expected<bool, std::string> Arguments::flag(std::string_view key) const {
  const json* value = find(key);
  if (value == nullptr) return false;
  if (!value->is_boolean()) return std::unexpected(invalid("argument " + std::string(key) + " must be a boolean"));
  return value->get<bool>();
}

std::expected<std::vector<std::string>, std::string> Arguments::strings(std::string_view key, bool required) const {
  const json* value = find(key);
  if (value == nullptr && !required) return std::vector<std::string>{};
  auto wrong = [&] {
    return std::unexpected(invalid("argument " + std::string(key) + " must be an array of strings"));
  };
  if (value == nullptr || !value->is_array()) return wrong();
  std::vector<std::string> list;
  for (const json& item : *value) {
    if (!item.is_string()) return wrong();
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::expected<std::int64_t, std::string> Arguments::integer(std::string_view key, std::int64_t low,
                                                            std::int64_t high) const {
  const json* value = find(key);
  if (value == nullptr || !value->is_number_integer()) {
    return std::unexpected(invalid("missing integer argument " + std::string(key)));
  }
  const std::int64_t number = value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(high)
                                  ? high + 1
                                  : value->get<std::int64_t>();
  if (number < low || number > high)
    return std::unexpected(invalid("argument " + std::string(key) + " is out of range"));
  return number;
}

}  // namespace vornmcp
