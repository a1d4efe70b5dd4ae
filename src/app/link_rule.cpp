#include "app/link_rule.hpp"

#include <algorithm>

namespace vornmcp {

std::expected<LinkRule, std::string> LinkRule::compile(std::string_view expression) {
  try {
    return LinkRule(std::regex(expression.begin(), expression.end(), std::regex::ECMAScript));
  } catch (const std::regex_error& error) {
    return std::unexpected("the link rule " + std::string(expression) + " is not a valid expression: " + error.what());
  }
}

std::expected<void, std::string> LinkRule::check(std::string_view link) const {
  if (link.size() > max_length) {
    return std::unexpected("the link is too long to open (more than " + std::to_string(max_length) + " bytes)");
  }
  // A line break or other control character has no place in a link, and the rule's "." would
  // quietly stop matching at a line break while the system's handler got the whole text.
  if (std::ranges::any_of(link, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return std::unexpected(std::string("the link holds control characters and is not opened"));
  }
  if (!std::regex_search(link.begin(), link.end(), expression_)) {
    return std::unexpected("the link " + std::string(link) + " is not allowed to be opened");
  }
  return {};
}

}  // namespace vornmcp
