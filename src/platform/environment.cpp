#include "platform/environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vornmcp {
namespace {

std::vector<std::string>& own_variables() {
  static std::vector<std::string> names;
  return names;
}

bool is_entry_of(const char* entry, const std::string& name) {
  return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
  };
}

void set_for_this_process_only(const std::string& name, const std::string& value) {
  if (std::getenv(name.c_str()) != nullptr) return;
  if (::setenv(name.c_str(), value.c_str(), 0) == 0) own_variables().push_back(name);
}

std::span<const std::string> variables_for_this_process_only() { return own_variables(); }

std::vector<char*> environment_for_children() {
  std::vector<char*> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::ranges::none_of(own_variables(), [entry](const std::string& name) { return is_entry_of(*entry, name); })) {
      entries.push_back(*entry);
    }
  }
  entries.push_back(nullptr);
  return entries;
}

}  // namespace vornmcp
