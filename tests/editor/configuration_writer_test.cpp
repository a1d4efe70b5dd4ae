#include "editor/configuration_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "editor/detection.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

const std::string minimal_document =
    "{\n  \"mcpServers\": {\n    \"vorn\": {\n      \"args\": [\n        \"mcp\"\n      ],\n"
    "      \"command\": \"vornmcp\"\n    }\n  }\n}";

std::set<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(EditorConfiguration, CreatesTheFolderAndFileThenDetectionSeesTheEditorConfigured) {
  const std::vector<std::pair<std::string, std::string>> editors = {
      {"cursor", "Cursor"}, {"claude", "Claude Desktop"}, {"vscode", "VS Code"}, {"windsurf", "Windsurf"}};
  for (Platform platform : {Platform::linux, Platform::mac}) {
    TempDir home;
    for (std::size_t i = 0; i < editors.size(); ++i) {
      SCOPED_TRACE(editors[i].first);
      const fs::path path = *editor_catalogue()[i].config_path(home.path(), platform);
      ASSERT_FALSE(fs::exists(path.parent_path()));

      auto answer = configure_editor(home.path(), platform, editors[i].first);
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(*answer, "✅ " + editors[i].second + " 配置已写入 " + path.string());
      EXPECT_EQ(read_text(path), minimal_document);

      const nlohmann::json record = detect_editors(home.path(), platform)[i];
      EXPECT_EQ(record["installed"], true);
      EXPECT_EQ(record["configured"], true);
    }
  }
}

struct RewriteCase {
  const char* name;
  std::string before;
  std::string after;
};

// Plain JSON: the merged document in the sorted two-space form.
TEST(EditorConfiguration, MergesIntoAJsonObjectKeepingEveryOtherMember) {
  const std::vector<RewriteCase> cases = {
      {"Claude Desktop file with other servers and members",
       R"({"globalShortcut": "Ctrl+Space", "mcpServers": {"zeta": {"command": "z", "env": {"K": "1"}},)"
       R"( "alpha": {"command": "a", "args": ["-v"]}}, "appearance": {"theme": "dark"}})",
       "{\n  \"appearance\": {\n    \"theme\": \"dark\"\n  },\n  \"globalShortcut\": \"Ctrl+Space\",\n"
       "  \"mcpServers\": {\n    \"alpha\": {\n      \"args\": [\n        \"-v\"\n      ],\n"
       "      \"command\": \"a\"\n    },\n    \"vorn\": {\n      \"args\": [\n        \"mcp\"\n      ],\n"
       "      \"command\": \"vornmcp\"\n    },\n    \"zeta\": {\n      \"command\": \"z\",\n"
       "      \"env\": {\n        \"K\": \"1\"\n      }\n    }\n  }\n}"},
      {"mcpServers holding null", R"({"mcpServers": null})", minimal_document},
      {"an existing vorn entry is replaced",
       R"({"mcpServers": {"vorn": {"command": "/opt/old/vornmcp", "args": ["serve"], "env": {"A": "b"}}}})",
       minimal_document},
      {"an empty object", "{}", minimal_document},
      {"a byte-order mark and white space", "\xEF\xBB\xBF \r\n{}\r\n", minimal_document},
  };
  for (const RewriteCase& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir home;
    const fs::path path = home / ".claude/claude_desktop_config.json";
    write_text(path, test.before);
    auto answer = configure_editor(home.path(), Platform::linux, "claude");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(read_text(path), test.after);
  }
}

// Comments or trailing commas: only the server's bytes change.
TEST(EditorConfiguration, EditsJsoncSettingsInPlaceKeepingEveryOtherByte) {
  const std::vector<RewriteCase> cases = {
      {"CRLF, comments, trailing commas and another server",
       "// Settings of the user\r\n"
       "{\r\n"
       "    \"editor.fontSize\": 14, // larger\r\n"
       "    \"http.proxy\": \"http://proxy.test:8080/*\", // not a comment inside the string\r\n"
       "    /* servers the editor starts */\r\n"
       "    \"mcpServers\": {\r\n"
       "        \"other\": {\r\n"
       "            \"command\": \"other-server\",\r\n"
       "            \"args\": [\"--stdio\",],\r\n"
       "        },\r\n"
       "    },\r\n"
       "    \"files.autoSave\": \"afterDelay\",\r\n"
       "}\r\n",
       "// Settings of the user\r\n"
       "{\r\n"
       "    \"editor.fontSize\": 14, // larger\r\n"
       "    \"http.proxy\": \"http://proxy.test:8080/*\", // not a comment inside the string\r\n"
       "    /* servers the editor starts */\r\n"
       "    \"mcpServers\": {\r\n"
       "        \"other\": {\r\n"
       "            \"command\": \"other-server\",\r\n"
       "            \"args\": [\"--stdio\",],\r\n"
       "        },\r\n"
       "        \"vorn\": {\r\n"
       "            \"args\": [\r\n"
       "                \"mcp\"\r\n"
       "            ],\r\n"
       "            \"command\": \"vornmcp\"\r\n"
       "        }\r\n"
       "    },\r\n"
       "    \"files.autoSave\": \"afterDelay\",\r\n"
       "}\r\n"},
      {"no mcpServers, tabs, a comment after the last member",
       "{\n"
       "\t\"editor.tabSize\": 4,\n"
       "\t/* \"mcpServers\": {} only in a comment */\n"
       "\t\"workbench.colorTheme\": \"Default Dark+\" // theme\n"
       "}",
       "{\n"
       "\t\"editor.tabSize\": 4,\n"
       "\t/* \"mcpServers\": {} only in a comment */\n"
       "\t\"workbench.colorTheme\": \"Default Dark+\", // theme\n"
       "\t\"mcpServers\": {\n"
       "\t\t\"vorn\": {\n"
       "\t\t\t\"args\": [\n"
       "\t\t\t\t\"mcp\"\n"
       "\t\t\t],\n"
       "\t\t\t\"command\": \"vornmcp\"\n"
       "\t\t}\n"
       "\t}\n"
       "}"},
      {"another server without a trailing comma",
       "{\n  // mine\n  \"mcpServers\": {\n    \"other\": {\"command\": \"x\"} // keep\n  }\n}\n",
       "{\n  // mine\n  \"mcpServers\": {\n    \"other\": {\"command\": \"x\"}, // keep\n"
       "    \"vorn\": {\n      \"args\": [\n        \"mcp\"\n      ],\n      \"command\": \"vornmcp\"\n    }\n  }\n}\n"},
      {"mcpServers holding null",
       "{\n  \"mcpServers\": null, // to fill\n}",
       "{\n  \"mcpServers\": {\n    \"vorn\": {\n      \"args\": [\n        \"mcp\"\n      ],\n"
       "      \"command\": \"vornmcp\"\n    }\n  }, // to fill\n}"},
      {"an existing vorn entry is replaced",
       "{\n  \"mcpServers\": {\n    /* ours */ \"vorn\": {\"command\": \"/opt/old/vornmcp\"},\n    \"z\": {},\n  },\n}",
       "{\n  \"mcpServers\": {\n    /* ours */ \"vorn\": {\n      \"args\": [\n        \"mcp\"\n      ],\n"
       "      \"command\": \"vornmcp\"\n    },\n    \"z\": {},\n  },\n}"},
      {"an empty mcpServers on one line",
       "{\"mcpServers\": {}, // none yet\n}",
       "{\"mcpServers\": {\n  \"vorn\": {\n    \"args\": [\n      \"mcp\"\n    ],\n    \"command\": \"vornmcp\"\n  }\n},"
       " // none yet\n}"},
      {"an object kept on one line", "{\"mcpServers\": {\"a\": {}} /* x */}",
       "{\"mcpServers\": {\"a\": {}, \"vorn\": {\"args\":[\"mcp\"],\"command\":\"vornmcp\"}} /* x */}"},
      {"a name spelt with escapes is the same member",
       "{\"mcp\\u0053ervers\": {\"vo\\u0072n\": 1}, /**/}",
       "{\"mcp\\u0053ervers\": {\"vo\\u0072n\": {\"args\":[\"mcp\"],\"command\":\"vornmcp\"}}, /**/}"},
  };
  for (const RewriteCase& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir home;
    const fs::path path = home / ".config/Code/User/settings.json";
    write_text(path, test.before);
    auto answer = configure_editor(home.path(), Platform::linux, "vscode");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(read_text(path), test.after);
  }
}

struct RefusedCase {
  const char* name;
  std::string contents;
  std::string problem;
};

TEST(EditorConfiguration, RefusesFilesItCannotMergeAndLeavesThemAsTheyWere) {
  const std::vector<RefusedCase> cases = {
      {"invalid JSON", "{\"a\": }", "is not valid JSON or JSONC: line 1, column 7: expected a value"},
      {"a top-level array", "[1, 2]", "does not hold a JSON object"},
      {"a top-level array with comments", "// list\n[1, 2,]", "does not hold a JSON object"},
      {"a string as mcpServers", "{\"mcpServers\": \"vorn\"}",
       "has an \"mcpServers\" member that is neither an object nor null"},
      {"an array as mcpServers with comments", "{\"mcpServers\": [], // no\n}",
       "has an \"mcpServers\" member that is neither an object nor null"},
      {"a comment that is never closed", "{\"a\": 1} /* open", "is not valid JSON or JSONC: line 1, column 10: a /* comment is never closed"},
      {"a lone trailing comma", "{,}", "is not valid JSON or JSONC: line 1, column 2: expected a member name in double quotes"},
      {"an empty file", "", "is not valid JSON or JSONC: line 1, column 1: the file holds no JSON value"},
      {"a number too large for the reader", "{\"a\": 1e999, // c\n}",
       "is not valid JSON or JSONC: number overflow parsing '1e999'"},
      {"invalid UTF-8", "{\"a\": \"\xFF\"}", "is not valid UTF-8 text"},
      {"nesting deeper than any settings file", "{\"a\": " + std::string(600, '[') + std::string(600, ']') + "}",
       "is not valid JSON or JSONC: line 1, column 518: values are nested too deeply"},
  };
  for (const RefusedCase& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir home;
    const fs::path path = home / ".cursor/mcp.json";
    write_text(path, test.contents);
    auto answer = configure_editor(home.path(), Platform::linux, "cursor");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Config file " + path.string() + " " + test.problem);
    EXPECT_EQ(read_text(path), test.contents);
    EXPECT_EQ(entries_of(home / ".cursor"), std::set<std::string>{"mcp.json"});
  }
}

TEST(EditorConfiguration, UnknownIdsAndMissingHomeTouchNothing) {
  TempDir home;
  for (std::string_view id : {"Cursor", "", "cursor ", "vs code"}) {
    auto answer = configure_editor(home.path(), Platform::linux, id);
    ASSERT_FALSE(answer) << '"' << id << '"';
    EXPECT_EQ(answer.error(), "Unknown editor");
  }
  EXPECT_TRUE(fs::is_empty(home.path()));

  EXPECT_EQ(configure_editor({}, Platform::linux, "cursor").error(), "Cannot determine config path");
  EXPECT_EQ(configure_editor({}, Platform::linux, "Cursor").error(), "Unknown editor");
}

TEST(EditorConfiguration, AFolderAtTheFilesPlaceGivesTheSystemsErrorAndStays) {
  TempDir home;
  const fs::path path = home / ".windsurf/mcp.json";
  write_text(path / "inside", "kept");
  auto answer = configure_editor(home.path(), Platform::linux, "windsurf");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_text(path / "inside"), "kept");
  EXPECT_EQ(entries_of(home / ".windsurf"), std::set<std::string>{"mcp.json"});
}

TEST(EditorConfiguration, ALinkedSettingsFileKeepsItsLinkAndPermissions) {
  struct LinkCase {
    const char* name;
    bool target_exists;
  };
  for (const LinkCase& test : {LinkCase{"link to a settings file", true}, LinkCase{"dangling link", false}}) {
    SCOPED_TRACE(test.name);
    TempDir home;
    const fs::path link = home / ".config/Code/User/settings.json";
    const fs::path target = home / "dotfiles/vscode-settings.json";
    fs::create_directories(link.parent_path());
    fs::create_directories(target.parent_path());
    fs::create_symlink("../../../dotfiles/vscode-settings.json", link);
    if (test.target_exists) {
      write_text(target, "{\n  // kept\n  \"a\": 1,\n}\n");
      ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    }

    auto answer = configure_editor(home.path(), Platform::linux, "vscode");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "✅ VS Code 配置已写入 " + link.string());
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../../../dotfiles/vscode-settings.json");
    if (test.target_exists) {
      EXPECT_EQ(read_text(target),
                "{\n  // kept\n  \"a\": 1,\n  \"mcpServers\": {\n    \"vorn\": {\n      \"args\": [\n"
                "        \"mcp\"\n      ],\n      \"command\": \"vornmcp\"\n    }\n  }\n}\n");
      struct stat info {};
      ASSERT_EQ(::stat(target.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0640u);
    } else {
      EXPECT_EQ(read_text(target), minimal_document);
    }
  }
}

}  // namespace
}  // namespace vornmcp
