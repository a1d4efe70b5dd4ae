#include "editor/detection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

struct DetectionCase {
  const char* name;
  // Prepares Cursor's folder and file (`folder` is ~/.cursor, `file` its mcp.json).
  std::function<void(const fs::path& folder, const fs::path& file)> prepare;
  bool installed;
  bool configured;
};

TEST(EditorDetection, ReportsFolderAndMentionOfTheProduct) {
  const std::vector<DetectionCase> cases = {
      {"nothing there", [](const fs::path&, const fs::path&) {}, false, false},
      {"folder without file", [](const fs::path& folder, const fs::path&) { fs::create_directories(folder); }, true,
       false},
      {"our entry", [](const fs::path&, const fs::path& file) { write_text(file, R"({"mcpServers":{"vorn":{}}})"); },
       true, true},
      {"the word inside another server's name",
       [](const fs::path&, const fs::path& file) { write_text(file, R"({"mcpServers":{"vornado-fan":{}}})"); }, true,
       true},
      {"only in capitals",
       [](const fs::path&, const fs::path& file) { write_text(file, R"({"mcpServers":{"VORN":{}}})"); }, true, false},
      {"a folder at the file's place",
       [](const fs::path&, const fs::path& file) { fs::create_directories(file / "vorn"); }, true, false},
      {"invalid UTF-8 around the word",
       [](const fs::path&, const fs::path& file) { write_text(file, "{\"vorn\": \"\xC3\x28\"}"); }, true, false},
      {"a dangling link at the file's place",
       [](const fs::path& folder, const fs::path& file) {
         fs::create_directories(folder);
         fs::create_symlink("missing-vorn.json", file);
       },
       true, false},
      {"a link to a file that mentions us",
       [](const fs::path& folder, const fs::path& file) {
         write_text(folder / "real.json", "vorn");
         fs::create_symlink("real.json", file);
       },
       true, true},
      {"the folder is a link to a folder",
       [](const fs::path& folder, const fs::path&) {
         write_text(folder.parent_path() / "elsewhere" / "mcp.json", "{}");
         fs::create_directory_symlink("elsewhere", folder);
       },
       true, false},
      {"a plain file where the folder belongs",
       [](const fs::path& folder, const fs::path&) { write_text(folder, "vorn"); }, true, false},
  };

  for (const DetectionCase& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir home;
    test.prepare(home / ".cursor", home / ".cursor/mcp.json");
    const nlohmann::json records = detect_editors(home.path(), Platform::linux);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["id"], "cursor");
    EXPECT_EQ(records[0]["installed"], test.installed);
    EXPECT_EQ(records[0]["configured"], test.configured);
    EXPECT_EQ(records[0]["config_path"], (home / ".cursor/mcp.json").string());
    for (std::size_t i = 1; i < 4; ++i) {
      EXPECT_EQ(records[i]["installed"], false) << records[i]["id"];
      EXPECT_EQ(records[i]["configured"], false) << records[i]["id"];
    }
  }
}

TEST(EditorDetection, AnswersFourRecordsInCatalogueOrderWithSortedKeys) {
  TempDir home;
  write_text(home / ".config/Code/User/settings.json", "{\"mcpServers\": {\"vorn\": {}}}");
  write_text(home / "Library/Application Support/Code/User/settings.json", "{}");

  const nlohmann::json linux_records = detect_editors(home.path(), Platform::linux);
  EXPECT_EQ(linux_records[2].dump(), R"({"config_path":")" + (home / ".config/Code/User/settings.json").string() +
                                         R"(","configured":true,"id":"vscode","installed":true,"name":"VS Code"})");

  const nlohmann::json mac_records = detect_editors(home.path(), Platform::mac);
  ASSERT_EQ(mac_records.size(), 4u);
  const std::vector<std::string> ids = {"cursor", "claude", "vscode", "windsurf"};
  const std::vector<std::string> names = {"Cursor", "Claude Desktop", "VS Code", "Windsurf"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(mac_records[i]["id"], ids[i]);
    EXPECT_EQ(mac_records[i]["name"], names[i]);
  }
  EXPECT_EQ(mac_records[2]["config_path"], (home / "Library/Application Support/Code/User/settings.json").string());
  EXPECT_EQ(mac_records[2]["installed"], true);
  EXPECT_EQ(mac_records[2]["configured"], false);
}

TEST(EditorDetection, WithoutHomeAnswersFourRecordsWithNullPaths) {
  const nlohmann::json records = detect_editors({}, Platform::linux);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1].dump(),
            R"({"config_path":null,"configured":false,"id":"claude","installed":false,"name":"Claude Desktop"})");
  for (const auto& record : records) {
    EXPECT_TRUE(record["config_path"].is_null());
    EXPECT_EQ(record["installed"], false);
    EXPECT_EQ(record["configured"], false);
  }
}

TEST(EditorDetection, PathThatIsNotUtf8IsShownWithReplacementCharacters) {
  TempDir parent;
  const fs::path home = parent / "h\xFFme";
  write_text(home / ".windsurf/mcp.json", "vorn");
  const nlohmann::json records = detect_editors(home, Platform::linux);
  EXPECT_EQ(records[3]["config_path"], (parent / "h\xEF\xBF\xBDme/.windsurf/mcp.json").string());
  EXPECT_EQ(records[3]["configured"], true);
}

}  // namespace
}  // namespace vornmcp
