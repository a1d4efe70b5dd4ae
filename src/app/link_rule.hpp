#pragma once

#include <expected>
#include <regex>
#include <string>
#include <string_view>

namespace vornmcp {

// The targets the page may hand to the system's handler, as an ECMAScript regular expression
// searched in the link (as the manifest states it).
class LinkRule {
 public:
  // Links longer than this are refused unmatched: the standard library's matcher recurses once per
  // character and would overflow the stack on a long enough link.
  static constexpr std::size_t max_length = 8192;

  // Fails with a text naming the expression when it does not compile.
  static std::expected<LinkRule, std::string> compile(std::string_view expression);

  // Fails with the reason the link is refused.
  std::expected<void, std::string> check(std::string_view link) const;

 private:
  explicit LinkRule(std::regex expression) : expression_(std::move(expression)) {}
  std::regex expression_;
};

}  // namespace vornmcp
