#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <set>

#include "app/bridge.hpp"
#include "app/operations/operations_fixture.hpp"

using namespace std::literals;

namespace vornmcp {
namespace {

using testing::OperationsFixture;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

TEST(ShellOperations, RefusesOperationsOutsideTheTableNamingThem) {
  OperationsFixture fixture;
  // Among them the operations no page uses and no shell backs (menus, tray, images, listeners).
  for (std::string_view name :
       {"plugin:os|hostname"sv, "plugin:window|set_title"sv, "plugin:window|close"sv, "plugin:fs|read_text_file"sv,
        "plugin:shell|execute_any"sv, "plugin:OS|arch"sv, "plugin:os|arch "sv, "plugin:os"sv, "plugin:|"sv, "plugin:"sv,
        "plugin:menu|new"sv, "plugin:tray|set_icon"sv, "plugin:image|from_bytes"sv, "plugin:app|register_listener"sv,
        "plugin:webview|toggle_devtools"sv}) {
    auto result = fixture.call(name, json::object());
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "operation " + std::string(name) + " is not permitted");
  }
}

TEST(ShellOperations, RefusesCallsFromAnyoneButTheAppPageInTheMainWindow) {
  OperationsFixture fixture;
  const Caller page = fixture.app_page();
  const Caller callers[] = {{page.shell, page.window, "main", false},
                            {page.shell, page.window, "other", true},
                            {page.shell, page.window, "Main", true},
                            {page.shell, page.window, "", true},
                            {page.shell, page.window, "main ", true},
                            {nullptr, nullptr, "main", true},
                            Caller{}};
  for (const Caller& caller : callers) {
    for (std::string_view name : {"plugin:os|arch"sv, "plugin:shell|open"sv, "plugin:process|exit"sv}) {
      auto result = fixture.call(name, {{"path", "https://example.org/x"}}, caller);
      ASSERT_FALSE(result) << name << " from " << caller.window_label;
      EXPECT_TRUE(contains(result.error(), name)) << result.error();
      EXPECT_TRUE(contains(result.error(), "only from the app's own page in the window main")) << result.error();
    }
  }
  EXPECT_TRUE(fixture.shell.opened.empty());
  EXPECT_TRUE(fixture.shell.exits.empty());
}

TEST(ShellOperations, EveryOperationInTheTableRunsOrNamesTheArgumentItLacks) {
  OperationsFixture fixture;
  // Calls with real effects are not made here; they have tests of their own.
  const std::set<std::string_view> skipped{"plugin:process|exit", "plugin:process|restart",
                                           "plugin:window|toggle_maximize"};
  int operations = 0;
  for (const CallEntry& entry : panel_call_table()) {
    if (!entry.name.starts_with("plugin:")) continue;
    ++operations;
    EXPECT_EQ(entry.access, Access::app_page) << entry.name;
    if (skipped.contains(entry.name)) continue;
    auto result = fixture.call(entry.name, json::object());
    // Refused only because the empty argument object lacks what it needs.
    if (!result) {
      EXPECT_TRUE(contains(result.error(), "invalid arguments for " + std::string(entry.name))) << result.error();
    }
  }
  EXPECT_GT(operations, 0);
}

TEST(ShellOperations, AnswersTheApplicationsIdentity) {
  OperationsFixture fixture;
  EXPECT_EQ(fixture.value("plugin:app|name"), "Vornmcp");
  EXPECT_EQ(fixture.value("plugin:app|version"), "1.0.0");
  EXPECT_EQ(fixture.value("plugin:app|identifier"), "com.vorn.mcp.desktop");
  EXPECT_EQ(fixture.value("plugin:app|shell_version"), "WebKitGTK 2.50.1");
  EXPECT_EQ(fixture.value("plugin:app|package_type"), nullptr);
}

TEST(ShellOperations, AnswersOperatingSystemFactsButNeverTheHostName) {
  OperationsFixture fixture(testing::test_setup("/nonexistent-exe", "/nonexistent-home", {{"LANG", "zh_CN.UTF-8"}}));
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(fixture.value("plugin:os|family"), "unix");
  EXPECT_EQ(fixture.value("plugin:os|exe_extension"), "");
  EXPECT_EQ(fixture.value("plugin:os|os_type"), "linux");
  EXPECT_EQ(fixture.value("plugin:os|platform"), "linux");
  EXPECT_EQ(fixture.value("plugin:os|version"), names.release);
  EXPECT_EQ(fixture.value("plugin:os|locale"), "zh-CN");
  const json arch = fixture.value("plugin:os|arch");
  EXPECT_TRUE(arch == "x86_64" || arch == "aarch64") << arch;

  auto host_name = fixture.call("plugin:os|hostname");
  ASSERT_FALSE(host_name);
  EXPECT_EQ(host_name.error(), "operation plugin:os|hostname is not permitted");
}

TEST(ShellOperations, LocaleFollowsThePosixOrderOfVariables) {
  struct Case {
    std::map<std::string, std::string> environment;
    json locale;
  };
  const Case cases[] = {
      {{{"LANG", "en_US.UTF-8"}}, "en-US"},
      {{{"LC_ALL", "de_DE@euro"}, {"LANG", "en_US.UTF-8"}}, "de-DE"},
      {{{"LC_MESSAGES", "fr"}, {"LANG", "en_US.UTF-8"}}, "fr"},
      {{{"LANG", "C.UTF-8"}}, nullptr},
      {{{"LC_ALL", "POSIX"}}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    OperationsFixture fixture(testing::test_setup("/nonexistent-exe", "/nonexistent-home", c.environment));
    EXPECT_EQ(fixture.value("plugin:os|locale"), c.locale) << c.locale;
  }
}

TEST(ShellOperations, OpensOnlyLinksTheRuleAllows) {
  struct Case {
    std::string link;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.org/x", true},
      {"http://localhost:8080/", true},
      {"mailto:someone@example.org", true},
      {"tel:123456", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"mailto:", false},
      {"mailto:@example.org", false},
      {"tel:+123456", false},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"ftp://example.org/x", false},
      {"vornmcp://app/index.html", false},
      {" https://example.org/x", false},
      {"https://example.org/x\njavascript:alert(1)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    OperationsFixture fixture;
    auto result = fixture.call("plugin:shell|open", {{"path", c.link}});
    if (c.opened) {
      ASSERT_TRUE(result && *result) << c.link << ": " << (result ? result->error() : result.error());
      EXPECT_EQ(fixture.shell.opened, std::vector<std::string>{c.link});
    } else {
      EXPECT_FALSE(result) << c.link;
      EXPECT_TRUE(fixture.shell.opened.empty()) << c.link;
    }
  }
}

// The page names a client; the link is the catalogue's, never text of the page.
TEST(ShellOperations, OpensTheInstallLinkOfAClientWithoutAFileOnly) {
  {
    OperationsFixture fixture;
    auto result = fixture.call("plugin:shell|open_install_link", {{"client", "cherry-studio"}});
    ASSERT_TRUE(result && *result) << (result ? result->error() : result.error());
    ASSERT_EQ(fixture.shell.opened.size(), 1u);
    EXPECT_TRUE(fixture.shell.opened[0].starts_with("cherrystudio://mcp/install?servers=eyJ"))
        << fixture.shell.opened[0];
  }
  const std::pair<json, std::string> refused[] = {
      {{{"client", "cursor"}}, "Cursor 读取配置文件，没有安装链接"},
      {{{"client", "cherrystudio://mcp/install?servers=e30="}}, "Unknown editor"},
      {{{"path", "cherrystudio://mcp/install?servers=e30="}},
       "invalid arguments for plugin:shell|open_install_link: missing string argument client"},
  };
  for (const auto& [arguments, error] : refused) {
    OperationsFixture fixture;
    auto result = fixture.call("plugin:shell|open_install_link", arguments);
    ASSERT_FALSE(result) << arguments.dump();
    EXPECT_EQ(result.error(), error);
    EXPECT_TRUE(fixture.shell.opened.empty());
  }
}

TEST(ShellOperations, RefusesAVeryLongLinkAndAChosenProgramWithoutOpening) {
  OperationsFixture fixture;
  // Long enough to overflow the stack of the standard library's regular-expression matcher.
  auto long_link = fixture.call("plugin:shell|open", {{"path", "https://example.org/" + std::string(1'000'000, 'a')}});
  ASSERT_FALSE(long_link);
  EXPECT_TRUE(contains(long_link.error(), "too long")) << long_link.error();

  auto chosen = fixture.call("plugin:shell|open", {{"path", "https://example.org/x"}, {"with", "/bin/sh"}});
  ASSERT_FALSE(chosen);
  EXPECT_TRUE(contains(chosen.error(), "not permitted")) << chosen.error();
  EXPECT_TRUE(fixture.shell.opened.empty());
}

TEST(ShellOperations, AnswersTheMainWindowsStateFromTheHost) {
  OperationsFixture fixture;
  fixture.window.window_title = "Vornmcp 面板";
  fixture.window.scale = 2.0;
  fixture.window.desktop_theme = Theme::dark;
  fixture.window.states.insert(WindowState::maximized);

  EXPECT_EQ(fixture.value("plugin:window|title"), "Vornmcp 面板");
  EXPECT_EQ(fixture.value("plugin:window|inner_size"), (json{{"width", 860}, {"height", 600}}));
  EXPECT_EQ(fixture.value("plugin:window|outer_size"), (json{{"width", 860}, {"height", 637}}));
  EXPECT_EQ(fixture.value("plugin:window|inner_position"), (json{{"x", 530}, {"y", 277}}));
  EXPECT_EQ(fixture.value("plugin:window|outer_position"), (json{{"x", 530}, {"y", 240}}));
  EXPECT_EQ(fixture.value("plugin:window|scale_factor"), 2.0);
  EXPECT_EQ(fixture.value("plugin:window|theme"), "dark");
  EXPECT_EQ(fixture.value("plugin:window|is_maximized"), true);
  EXPECT_EQ(fixture.value("plugin:window|is_fullscreen"), false);
  EXPECT_EQ(fixture.value("plugin:window|is_resizable"), true);
  EXPECT_EQ(fixture.value("plugin:window|list"), json::array({"main"}));
  EXPECT_EQ(fixture.value("plugin:window|cursor_position"), (json{{"x", 10}, {"y", 20}}));
  EXPECT_EQ(fixture.value("plugin:window|title", {{"label", "main"}}), "Vornmcp 面板");

  fixture.window.desktop_theme.reset();
  EXPECT_EQ(fixture.value("plugin:window|theme"), nullptr);

  auto other = fixture.call("plugin:window|title", {{"label", "settings"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "window settings not found");
}

TEST(ShellOperations, FindsMonitorsByPointOverlapAndPrimaryFlag) {
  OperationsFixture fixture;
  fixture.window.screens = {{"left", {0, 0}, {1920, 1080}, 1.0, true}, {"right", {1920, 0}, {2560, 1440}, 2.0, false}};
  // Mostly on the right-hand monitor.
  fixture.window.outer_at = {1800, 100};
  fixture.window.outer = {860, 637};

  EXPECT_EQ(fixture.value("plugin:window|current_monitor")["name"], "right");
  EXPECT_EQ(fixture.value("plugin:window|primary_monitor")["name"], "left");
  const json at_point = fixture.value("plugin:window|monitor_from_point", {{"x", 1920}, {"y", 5}});
  EXPECT_EQ(at_point, (json{{"name", "right"},
                            {"position", {{"x", 1920}, {"y", 0}}},
                            {"size", {{"width", 2560}, {"height", 1440}}},
                            {"scaleFactor", 2.0}}));
  EXPECT_EQ(fixture.value("plugin:window|monitor_from_point", {{"x", -1}, {"y", 5}}), nullptr);
  EXPECT_EQ(fixture.value("plugin:window|available_monitors").size(), 2u);

  fixture.window.outer_at = {-5000, -5000};
  EXPECT_EQ(fixture.value("plugin:window|current_monitor"), nullptr);
}

TEST(ShellOperations, TogglesMaximisedOnlyForAWindowThatCanBeMaximised) {
  OperationsFixture fixture;
  fixture.value("plugin:window|toggle_maximize");
  EXPECT_EQ(fixture.window.maximize_toggles, 1);
  fixture.window.states.erase(WindowState::resizable);
  fixture.value("plugin:window|toggle_maximize");
  EXPECT_EQ(fixture.window.maximize_toggles, 1);
}

TEST(ShellOperations, ExitsAndRestartsThroughTheHost) {
  OperationsFixture fixture;
  fixture.value("plugin:process|exit", {{"code", 3}});
  fixture.value("plugin:process|exit");
  EXPECT_EQ(fixture.shell.exits, (std::vector<int>{3, 0}));

  auto bad_code = fixture.call("plugin:process|exit", {{"code", "3"}});
  ASSERT_FALSE(bad_code);
  EXPECT_EQ(bad_code.error(), "invalid arguments for plugin:process|exit: missing integer argument code");
  EXPECT_EQ(fixture.shell.exits.size(), 2u);

  fixture.value("plugin:process|restart");
  EXPECT_EQ(fixture.shell.restarts, 1);
  fixture.shell.restart_answer = std::unexpected(std::string("cannot start the panel again"));
  EXPECT_EQ(fixture.failure("plugin:process|restart"), "cannot start the panel again");
}

TEST(ShellOperations, DeliversEventsToTheChannelsListeningToThem) {
  OperationsFixture fixture;
  const json first = fixture.value("plugin:event|listen", {{"event", "sync:done"}, {"handler", "channel-1"}});
  const json second = fixture.value("plugin:event|listen", {{"event", "sync:done"}, {"handler", "channel-2"}});
  fixture.value("plugin:event|listen", {{"event", "other"}, {"handler", "channel-3"}});
  ASSERT_TRUE(first.is_number_unsigned());
  ASSERT_NE(first, second);

  fixture.value("plugin:event|emit", {{"event", "sync:done"}, {"payload", {{"count", 2}}}});
  EXPECT_EQ(fixture.window.messages("channel-1"),
            std::vector<json>{(json{{"event", "sync:done"}, {"id", first}, {"payload", {{"count", 2}}}})});
  EXPECT_EQ(fixture.window.messages("channel-2").size(), 1u);
  EXPECT_TRUE(fixture.window.messages("channel-3").empty());

  // Only the main window listens: an event for another target reaches nobody.
  fixture.value("plugin:event|emit_to", {{"target", "settings"}, {"event", "sync:done"}});
  fixture.value("plugin:event|emit_to", {{"target", {{"kind", "Window"}, {"label", "main"}}}, {"event", "sync:done"}});
  EXPECT_EQ(fixture.window.messages("channel-1").size(), 2u);

  fixture.value("plugin:event|unlisten", {{"event", "sync:done"}, {"eventId", first}});
  fixture.value("plugin:event|emit", {{"event", "sync:done"}});
  EXPECT_EQ(fixture.window.messages("channel-1").size(), 2u);
  EXPECT_EQ(fixture.window.messages("channel-2").size(), 3u);

  EXPECT_EQ(fixture.failure("plugin:event|unlisten", {{"event", "sync:done"}, {"eventId", first}}),
            "no listener " + first.dump() + " for event sync:done");
  EXPECT_TRUE(contains(fixture.failure("plugin:event|listen", {{"event", "a b"}, {"handler", "c"}}), "invalid"));
  EXPECT_TRUE(
      contains(fixture.failure("plugin:event|listen", {{"event", "a"}, {"handler", "');alert(1);//"}}), "invalid"));
}

TEST(ShellOperations, RejectsMalformedArgumentsWithoutRunning) {
  OperationsFixture fixture;
  struct Case {
    std::string_view name;
    json arguments;
    std::string error;
  };
  const Case cases[] = {
      {"plugin:shell|open", json::object(), "invalid arguments for plugin:shell|open: missing string argument path"},
      {"plugin:shell|open", {{"path", 5}}, "invalid arguments for plugin:shell|open: missing string argument path"},
      {"plugin:path|join",
       {{"paths", {"a", 1}}},
       "invalid arguments for plugin:path|join: argument paths must be an array of strings"},
      {"plugin:shell|kill", {{"pid", -1}}, "invalid arguments for plugin:shell|kill: argument pid is out of range"},
      {"plugin:shell|kill", {{"pid", 1e30}}, "invalid arguments for plugin:shell|kill: missing integer argument pid"},
      {"plugin:shell|kill",
       {{"pid", 18446744073709551615ull}},
       "invalid arguments for plugin:shell|kill: argument pid is out of range"},
      {"plugin:os|arch", json::array(), "invalid arguments for plugin:os|arch: expected an object"},
  };
  for (const Case& c : cases) {
    auto result = fixture.call(c.name, c.arguments);
    ASSERT_FALSE(result) << c.name << " " << c.arguments;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_TRUE(fixture.shell.opened.empty());
}

TEST(ShellOperations, AreNeitherListedNorTakenWhereNoPageCalls) {
  AppContext context{"/nonexistent-home", "/nonexistent-exe"};
  TaskRunner runner;
  Bridge bridge(context, runner, nullptr, panel_call_table());
  for (std::string_view name : bridge.command_names()) EXPECT_FALSE(name.starts_with("plugin:")) << name;
  std::optional<Answer> answer;
  bridge.call("plugin:os|arch", json::object(), Caller{}, [&](Answer settled) { answer = std::move(settled); });
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, Answer::Kind::refused);
  EXPECT_TRUE(contains(answer->text, "only from the app's own page")) << answer->text;
}

}  // namespace
}  // namespace vornmcp
