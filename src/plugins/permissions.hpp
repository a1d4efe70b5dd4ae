#pragma once

#include <span>
#include <string_view>

namespace vornmcp {

// The shell operations one group grants to the app's page, by operation name.
struct GrantedGroup {
  std::string_view group;
  std::span<const std::string_view> operations;
};

// Every group the page may reach besides the panel's own commands; what is not listed is refused.
std::span<const GrantedGroup> granted_groups();

bool is_permitted(std::string_view group, std::string_view operation);

}  // namespace vornmcp
