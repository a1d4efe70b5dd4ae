#include "app/tray_menu.hpp"

#include <gtest/gtest.h>

#include "app/fake_shell.hpp"

namespace vornmcp {
namespace {

using testing::FakeShell;

TEST(TrayMenu, HasShowThenQuitWithTheirTexts) {
  FakeShell shell;
  ASSERT_TRUE(shell.set_tray_menu(tray_menu_entries(), nullptr));
  EXPECT_EQ(shell.menu, (std::vector<std::string>{"show=打开控制面板", "quit=退出"}));
}

TEST(TrayMenu, EachIdDoesItsOneThing) {
  struct Case {
    std::string_view id;
    bool window_exists;
    std::vector<std::string> window_calls;
    std::vector<int> exits;
  };
  const Case cases[] = {
      {"show", true, {"show", "focus"}, {}},
      {"show", false, {}, {}},
      {"quit", true, {}, {0}},
      {"Show", true, {}, {}},
      {"quit ", true, {}, {}},
      {"qui", true, {}, {}},
      {"", true, {}, {}},
      {"main", true, {}, {}},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    shell.has_main_window = c.window_exists;
    handle_tray_menu(shell, c.id);
    EXPECT_EQ(shell.main_window.calls, c.window_calls) << "[" << c.id << "]";
    EXPECT_EQ(shell.exits, c.exits) << "[" << c.id << "]";
  }
}

}  // namespace
}  // namespace vornmcp
