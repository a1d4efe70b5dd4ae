// The project folder as the page and the terminal give it: the page only through the folder
// chooser (or the recent list the chooser fills), the terminal as typed.

#include <gtest/gtest.h>

#include <fstream>

#include "app/operations/operations_fixture.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using testing::OperationsFixture;
using testing::read_text;
using testing::TempDir;
using testing::test_setup;

struct ProjectCalls {
  TempDir home;
  TempDir root;
  OperationsFixture panel{test_setup("/nonexistent-exe", home.path())};
  fs::path chosen = root / "chosen";
  fs::path typed = root / "typed";
  fs::path recent_file = home / ".local/share/com.vorn.mcp.desktop/recent-projects.json";

  ProjectCalls() {
    fs::create_directories(chosen);
    fs::create_directories(typed);
    // The data folder from this table, never from the environment the tests run in.
    panel.context.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  }
};

TEST(ProjectCalls, TheChooserGivesThePageItsFolderAndRemembersIt) {
  ProjectCalls setup;
  setup.panel.shell.chosen_folder = setup.root / "chosen/../chosen";
  const json chosen = setup.panel.value("plugin:dialog|choose_folder");
  EXPECT_EQ(chosen, fs::canonical(setup.chosen).string());
  EXPECT_EQ(setup.panel.shell.chooser_titles, std::vector<std::string>{"选择项目文件夹"});
  EXPECT_NE(read_text(setup.recent_file).find(fs::canonical(setup.chosen).string()), std::string::npos);

  const json configured = setup.panel.value("configure_editor", {{"editorId", "cursor"}, {"project", chosen}});
  EXPECT_EQ(configured, "✅ Cursor 配置已写入 " + (fs::canonical(setup.chosen) / ".cursor/mcp.json").string());
  const json rows = setup.panel.value("detect_project_files", {{"project", chosen}});
  ASSERT_TRUE(rows.is_array());
  EXPECT_EQ(rows[0]["file"], ".cursor/mcp.json");
  EXPECT_EQ(rows[0]["state"], "configured");
  EXPECT_EQ(rows[0]["clients"][0]["id"], "cursor");
  const json recent = setup.panel.value("recent_projects");
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]["path"], chosen);

  // Cancelled: nothing chosen, nothing remembered anew.
  setup.panel.shell.chosen_folder.reset();
  EXPECT_EQ(setup.panel.value("plugin:dialog|choose_folder"), nullptr);
  EXPECT_EQ(setup.panel.value("recent_projects").size(), 1u);
}

TEST(ProjectCalls, AFolderThePageWroteItselfIsRefusedButTheTerminalMayNameAny) {
  ProjectCalls setup;
  const std::string typed = fs::canonical(setup.typed).string();
  for (const char* command : {"configure_editor", "unconfigure_editor", "list_backups", "test_mcp_connection"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(setup.panel.failure(command, {{"editorId", "cursor"}, {"project", typed}}),
              "Project folder " + typed + " was not chosen in the panel's folder chooser");
  }
  EXPECT_EQ(setup.panel.failure("detect_project_files", {{"project", typed}}),
            "Project folder " + typed + " was not chosen in the panel's folder chooser");
  EXPECT_FALSE(fs::exists(setup.typed / ".cursor"));

  // The terminal entry: no shell, no page.
  const Caller terminal{};
  auto written = setup.panel.call("configure_editor", {{"editorId", "cursor"}, {"project", typed}}, terminal);
  ASSERT_TRUE(written && *written) << (written ? written->error().text : written.error());
  EXPECT_TRUE(fs::exists(setup.typed / ".cursor/mcp.json"));
  // What the user worked on from the terminal is among the recent folders, which the page may use.
  EXPECT_EQ(setup.panel.value("recent_projects")[0]["path"], typed);
  EXPECT_EQ(setup.panel.value("unconfigure_editor", {{"editorId", "cursor"}, {"project", typed}}),
            "已从 Cursor 移除 vorn");

  // Not a folder at all: the same clear error for every caller; a project of no string is refused.
  // The envelope as the page gets it, kind and all.
  std::promise<Answer> missing;
  setup.panel.bridge.call("configure_editor", {{"editorId", "cursor"}, {"project", "/nonexistent/p"}}, terminal,
                          [&missing](Answer answer) { missing.set_value(std::move(answer)); });
  EXPECT_EQ(missing.get_future().get().envelope(),
            R"({"err":"Project folder /nonexistent/p does not exist","kind":"not-found"})");
  // A client's own refusal keeps its kind on the way.
  std::promise<Answer> no_project_file;
  setup.panel.bridge.call("configure_editor", {{"editorId", "windsurf"}, {"project", typed}}, terminal,
                          [&no_project_file](Answer answer) { no_project_file.set_value(std::move(answer)); });
  EXPECT_EQ(no_project_file.get_future().get().envelope(),
            R"({"err":"Windsurf reads no project file","kind":"refused"})");
  auto wrong = setup.panel.call("configure_editor", {{"editorId", "cursor"}, {"project", 3}}, terminal);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "invalid arguments for command configure_editor: argument project must be a string");
}

TEST(ProjectCalls, OnlyTheAppsOwnPageMayOpenTheChooser) {
  ProjectCalls setup;
  setup.panel.shell.chosen_folder = setup.chosen;
  auto terminal = setup.panel.call("plugin:dialog|choose_folder", json::object(), Caller{});
  ASSERT_FALSE(terminal);
  EXPECT_TRUE(setup.panel.shell.chooser_titles.empty());
  EXPECT_FALSE(fs::exists(setup.recent_file));
}

}  // namespace
}  // namespace vornmcp
