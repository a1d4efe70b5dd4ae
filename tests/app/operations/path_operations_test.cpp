#include "app/operations/paths.hpp"

#include <gtest/gtest.h>

#include <map>

#include "app/operations/operations_fixture.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using testing::OperationsFixture;

TEST(PathOperations, WorkOnPathsAsText) {
  struct Case {
    std::string path;
    std::string normal, dirname, basename, extname;
    bool absolute;
  };
  const Case cases[] = {
      {"/home/u/.vorn/config.json", "/home/u/.vorn/config.json", "/home/u/.vorn", "config.json", ".json", true},
      {"/a/b/../c/./d/", "/a/c/d", "/a/b/../c/.", "d", "", true},
      {"a//b///", "a/b", "a", "b", "", false},
      {"../../x.tar.gz", "../../x.tar.gz", "../..", "x.tar.gz", ".gz", false},
      {"/..", "/", "/", "..", "", true},
      {"/", "/", "/", "", "", true},
      {"", ".", ".", "", "", false},
      {".bashrc", ".bashrc", ".", ".bashrc", "", false},
      {"name.", "name.", ".", "name.", ".", false},
      {"a/..", ".", "a", "..", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_path(c.path), c.normal) << c.path;
    EXPECT_EQ(path_dirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(path_basename(c.path), c.basename) << c.path;
    EXPECT_EQ(path_extname(c.path), c.extname) << c.path;
    EXPECT_EQ(path_is_absolute(c.path), c.absolute) << c.path;
  }
  EXPECT_EQ(path_basename("/x/report.txt", ".txt"), "report");
  EXPECT_EQ(path_basename("/x/.txt", ".txt"), ".txt");
}

TEST(PathOperations, JoinAndResolveThroughThePage) {
  OperationsFixture fixture;
  EXPECT_EQ(fixture.value("plugin:path|join", {{"paths", {"/a", "/b", "", "../c"}}}), "/a/c");
  EXPECT_EQ(fixture.value("plugin:path|join", {{"paths", json::array()}}), ".");
  EXPECT_EQ(fixture.value("plugin:path|resolve", {{"paths", {"/x", "y", "/z", "w/.."}}}), "/z");
  EXPECT_EQ(fixture.value("plugin:path|resolve", {{"paths", {"sub"}}}),
            normalize_path(std::filesystem::current_path().string() + "/sub"));
  EXPECT_EQ(fixture.value("plugin:path|basename", {{"path", "/x/report.txt"}, {"ext", ".txt"}}), "report");
  EXPECT_EQ(fixture.value("plugin:path|is_absolute", {{"path", "rel/x"}}), false);
}

TEST(PathOperations, WellKnownFoldersFollowTheXdgRules) {
  testing::TempDir home;
  testing::write_text(home / ".config/user-dirs.dirs",
                      "# written by xdg-user-dirs-update\n"
                      "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n"
                      "XDG_MUSIC_DIR=\"/srv/music\"\n"
                      "XDG_VIDEOS_DIR=\"$HOME/\"\n");
  const std::string h = home.path().string();
  struct Case {
    std::map<std::string, std::string> environment;
    std::string directory;
    std::string answer;  // empty: an error
  };
  const Case cases[] = {
      {{}, "home", h},
      {{}, "config", h + "/.config"},
      {{{"XDG_CONFIG_HOME", "/etc/alt"}}, "config", "/etc/alt"},
      {{{"XDG_CONFIG_HOME", "relative/config"}}, "config", h + "/.config"},
      {{}, "data", h + "/.local/share"},
      {{{"XDG_DATA_HOME", "/d"}}, "appData", "/d/com.vorn.mcp.desktop"},
      {{}, "appLog", h + "/.local/share/com.vorn.mcp.desktop/logs"},
      {{}, "cache", h + "/.cache"},
      {{}, "appCache", h + "/.cache/com.vorn.mcp.desktop"},
      {{}, "appConfig", h + "/.config/com.vorn.mcp.desktop"},
      {{}, "executable", h + "/.local/bin"},
      {{}, "font", h + "/.local/share/fonts"},
      {{{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "runtime", "/run/user/1000"},
      {{}, "runtime", ""},
      {{{"TMPDIR", "/var/tmp"}}, "temp", "/var/tmp"},
      {{}, "temp", "/tmp"},
      {{}, "resource", "/opt/vornmcp"},
      {{}, "document", h + "/文档"},
      {{}, "audio", "/srv/music"},
      {{}, "video", ""},
      {{}, "download", ""},
      {{}, "desktop", h + "/Desktop"},
      {{}, "nowhere", ""},
  };
  for (const Case& c : cases) {
    OperationsFixture fixture(testing::test_setup("/opt/vornmcp", home.path(), c.environment));
    auto result = fixture.call("plugin:path|resolve_directory", {{"directory", c.directory}});
    ASSERT_TRUE(result) << c.directory << ": " << result.error();
    if (c.answer.empty()) {
      EXPECT_FALSE(*result) << c.directory << " answered " << (*result)->dump();
    } else {
      ASSERT_TRUE(*result) << c.directory << ": " << result->error();
      EXPECT_EQ(**result, c.answer) << c.directory;
    }
  }

  OperationsFixture fixture(testing::test_setup("/opt/vornmcp", home.path()));
  EXPECT_EQ(fixture.value("plugin:path|resolve_directory", {{"directory", "appData"}, {"path", "logs/../state.json"}}),
            h + "/.local/share/com.vorn.mcp.desktop/state.json");
  OperationsFixture homeless(testing::test_setup("/opt/vornmcp", ""));
  EXPECT_EQ(homeless.failure("plugin:path|resolve_directory", {{"directory", "config"}}), "the home folder is unknown");
}

}  // namespace
}  // namespace vornmcp
