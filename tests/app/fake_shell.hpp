#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/shell.hpp"

namespace vornmcp::testing {

class FakeWindow final : public ShellWindow {
 public:
  void show() override { calls.push_back("show"); }
  void focus() override { calls.push_back("focus"); }
  std::vector<std::string> calls;
};

// A shell without a display: records what the program asks of it.
class FakeShell final : public Shell {
 public:
  std::function<std::expected<int, std::string>(FakeShell&, const ShellStart&)> on_run =
      [](FakeShell&, const ShellStart&) -> std::expected<int, std::string> { return 0; };
  bool has_main_window = true;
  FakeWindow main_window;
  std::vector<int> exits;
  std::vector<std::string> menu;
  std::function<void(std::string_view)> on_select;

  std::expected<int, std::string> run(const ShellStart& start) override { return on_run(*this, start); }
  ShellWindow* window(std::string_view label) override {
    return has_main_window && label == "main" ? &main_window : nullptr;
  }
  std::expected<void, std::string> set_tray_menu(std::span<const TrayMenuEntry> entries,
                                                 std::function<void(std::string_view)> select) override {
    for (const TrayMenuEntry& entry : entries) menu.push_back(std::string(entry.id) + "=" + std::string(entry.text));
    on_select = std::move(select);
    return {};
  }
  void exit(int status) override { exits.push_back(status); }
};

}  // namespace vornmcp::testing
