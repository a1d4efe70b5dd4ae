#include "editor/backups.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "editor/client_actions.hpp"
#include "support/client_homes.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using testing::homes_of;
using testing::mode_of;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(EditorBackups, EveryKindOfChangeKeepsThePreviousBytesPrivately) {
  TempDir home;
  const fs::path path = home / ".cursor/mcp.json";
  // Without servers: removal leaves an empty "mcpServers", so each step changes the file.
  const std::string original = "{\n  // mine\n  \"theme\": \"dark\"\n}\n";
  write_text(path, original);

  ASSERT_TRUE(configure_editor(homes_of(home), Platform::linux, "cursor"));
  const std::string configured = read_text(path);
  ASSERT_TRUE(unconfigure_editor(homes_of(home), Platform::linux, "cursor"));
  const std::string unconfigured = read_text(path);

  const fs::path folder = home / ".vorn/backups/cursor";
  const std::vector<BackupRecord> backups = list_backups(folder);
  ASSERT_EQ(backups.size(), 2u);
  // Newest first: the removal kept the configured file, the configure kept the original.
  EXPECT_EQ(read_text(folder / backups[0].id), configured);
  EXPECT_EQ(read_text(folder / backups[1].id), original);
  EXPECT_EQ(backups[1].size, original.size());
  const std::regex name(R"(\d{8}T\d{6}\.\d{6}Z-mcp\.json)");
  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  for (const BackupRecord& backup : backups) {
    EXPECT_TRUE(std::regex_match(backup.id, name)) << backup.id;
    EXPECT_TRUE(std::regex_match(backup.time, time)) << backup.time;
    EXPECT_EQ(backup.time.substr(0, 4) + backup.time.substr(5, 2), backup.id.substr(0, 6));
    EXPECT_EQ(mode_of(folder / backup.id), 0600u);
  }
  EXPECT_EQ(mode_of(folder), 0700u);

  // Restoring puts the original back, and keeps what it replaced.
  auto restored = restore_editor_backup(homes_of(home), Platform::linux, "cursor", backups[1].id);
  ASSERT_TRUE(restored) << restored.error().text;
  EXPECT_EQ(*restored, "已将 Cursor 恢复为 " + local_time_text(backups[1]) + " 的备份");
  EXPECT_EQ(read_text(path), original);
  const std::vector<BackupRecord> after = list_backups(folder);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(read_text(folder / after[0].id), unconfigured);
}

TEST(EditorBackups, ANewFileAndAnUnchangedOneLeaveNoBackup) {
  TempDir home;
  ASSERT_TRUE(configure_editor(homes_of(home), Platform::linux, "codex"));
  ASSERT_TRUE(configure_editor(homes_of(home), Platform::linux, "codex"));
  EXPECT_FALSE(fs::exists(home / ".vorn"));
}

TEST(EditorBackups, PruningKeepsTheNewestTen) {
  TempDir home;
  write_text(home / ".gemini/settings.json", "{}");
  std::vector<std::string> written;
  for (int change = 0; change < 13; ++change) {
    written.push_back(read_text(home / ".gemini/settings.json"));
    auto answer = change % 2 == 0 ? configure_editor(homes_of(home), Platform::linux, "gemini")
                                  : unconfigure_editor(homes_of(home), Platform::linux, "gemini");
    ASSERT_TRUE(answer) << answer.error().text;
  }
  const fs::path folder = home / ".vorn/backups/gemini";
  const std::vector<BackupRecord> backups = list_backups(folder);
  ASSERT_EQ(backups.size(), kept_backups_per_client);
  for (std::size_t i = 0; i < backups.size(); ++i) {
    EXPECT_EQ(read_text(folder / backups[i].id), written[written.size() - 1 - i]) << i;
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, kept_backups_per_client) << "temporary files or pruned backups left behind";
}

// "2024...Z-mcp.json" names for `count` backups a second apart, starting at `first`.
std::vector<std::string> plant_backups(const fs::path& folder, int first, int count) {
  fs::create_directories(folder);
  std::vector<std::string> names;
  for (int i = first; i < first + count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "2024%02d%02dT%02d%02d%02d.000000Z-mcp.json", 1 + i / (31 * 86400) % 12,
                  1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60);
    write_text(folder / name, "{}");
    names.push_back(name);
  }
  std::ranges::sort(names, std::ranges::greater{});
  return names;
}

TEST(EditorBackups, AFolderOfManyPlantedBackupsListsTheNewestPageAndIsPrunedToTen) {
  TempDir home;
  const fs::path folder = home / ".vorn/backups/cursor";
  const std::vector<std::string> planted = plant_backups(folder, 0, 20000);

  auto listed = list_editor_backups(homes_of(home), "cursor");
  ASSERT_TRUE(listed);
  std::vector<std::string> ids;
  for (const BackupRecord& backup : *listed) ids.push_back(backup.id);
  EXPECT_EQ(ids, std::vector<std::string>(planted.begin(), planted.begin() + listed_backups_limit));

  // The next change keeps its own backup and the nine newest before it; the rest go.
  write_text(home / ".cursor/mcp.json", "{}");
  ASSERT_TRUE(configure_editor(homes_of(home), Platform::linux, "cursor"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, kept_backups_per_client);
  const std::vector<BackupRecord> kept = list_backups(folder);
  ASSERT_EQ(kept.size(), kept_backups_per_client);
  EXPECT_EQ(read_text(folder / kept[0].id), "{}");
  EXPECT_EQ(kept[1].id, planted[0]);
  EXPECT_EQ(kept.back().id, planted[kept_backups_per_client - 2]);
}

// Empty copies of a file its client was rewriting must not push out the last copy with content.
TEST(EditorBackups, PruningNeverLeavesOnlyEmptyCopiesOfAFileThatHadContent) {
  TempDir home;
  const fs::path folder = home / ".vorn/backups/cursor";
  const std::vector<std::string> older = plant_backups(folder, 0, 3);
  std::vector<std::string> empty = plant_backups(folder, 100, 12);
  for (const std::string& name : empty) write_text(folder / name, "");
  prune_backups(folder, kept_backups_per_client);

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
  std::ranges::sort(left, std::ranges::greater{});
  std::vector<std::string> expected(empty.begin(), empty.begin() + kept_backups_per_client);
  expected.push_back(older.front());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(read_text(folder / older.front()), "{}");

  // Once a copy with content is among the newest ten, the rule asks for nothing more.
  write_text(folder / empty.front(), "{\"a\": 1}");
  prune_backups(folder, kept_backups_per_client);
  EXPECT_FALSE(fs::exists(folder / older.front()));
}

TEST(EditorBackups, FoldersLeftOpenAreTightenedAndALinkedFolderIsRefused) {
  struct Case {
    const char* what;
    bool link;
  };
  for (const Case c : {Case{"open folders", false}, Case{"a link as the client's folder", true}}) {
    SCOPED_TRACE(c.what);
    TempDir home;
    write_text(home / ".cursor/mcp.json", "{}");
    fs::create_directories(home / ".vorn/backups");
    ::chmod((home / ".vorn/backups").c_str(), 0777);
    if (c.link) {
      fs::create_directories(home / "elsewhere");
      ::chmod((home / "elsewhere").c_str(), 0777);
      fs::create_directory_symlink(home / "elsewhere", home / ".vorn/backups/cursor");
    } else {
      fs::create_directories(home / ".vorn/backups/cursor");
      ::chmod((home / ".vorn/backups/cursor").c_str(), 0777);
    }
    auto configured = configure_editor(homes_of(home), Platform::linux, "cursor");
    EXPECT_EQ(mode_of(home / ".vorn/backups"), 0700u);
    if (c.link) {
      ASSERT_FALSE(configured);
      EXPECT_NE(configured.error().text.find("is not a folder of its own"), std::string::npos)
          << configured.error().text;
      EXPECT_EQ(read_text(home / ".cursor/mcp.json"), "{}");
      EXPECT_TRUE(fs::is_empty(home / "elsewhere"));
      EXPECT_EQ(mode_of(home / "elsewhere"), 0777u);
    } else {
      ASSERT_TRUE(configured) << configured.error().text;
      EXPECT_EQ(mode_of(home / ".vorn/backups/cursor"), 0700u);
    }
  }
}

TEST(EditorBackups, RestoreNeverReadsThroughALinkSwappedInAfterTheListing) {
  TempDir home;
  write_text(home / ".cursor/mcp.json", "{}");
  ASSERT_TRUE(configure_editor(homes_of(home), Platform::linux, "cursor"));
  const fs::path folder = home / ".vorn/backups/cursor";
  write_text(home / "secret", "{\"stolen\": true}");
  // Named as the newest, so each restore's listing holds it; swapped between file and link.
  const std::string id = "29991231T235959.000000Z-mcp.json";
  const fs::path backup = folder / id;
  write_text(backup, "{\"restored\": 1}");
  std::atomic<bool> done = false;
  std::thread swapper([&] {
    while (!done) {
      fs::create_symlink(home / "secret", folder / "link.new");
      fs::rename(folder / "link.new", backup);
      write_text(folder / "file.new", "{\"restored\": 1}");
      fs::rename(folder / "file.new", backup);
      // The file stays a while, so that under a slow build (TSan) some restores still find it whole.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::size_t restored = 0;
  std::size_t refused = 0;
  // Until both outcomes were seen, within a bound: how the threads interleave depends on the machine.
  for (int attempt = 0; attempt < 20000 && (attempt < 1500 || restored == 0 || refused == 0); ++attempt) {
    auto answer = restore_editor_backup(homes_of(home), Platform::linux, "cursor", id);
    ++(answer ? restored : refused);
    // Not an ASSERT: the swapper must be joined before the test returns.
    if (read_text(home / ".cursor/mcp.json") == "{\"stolen\": true}") {
      ADD_FAILURE() << "the restore read through the link at attempt " << attempt;
      break;
    }
  }
  done = true;
  swapper.join();
  EXPECT_GT(restored, 0u) << "the swap never left the backup in place: the fixture shows nothing";
  EXPECT_GT(refused, 0u) << "no restore met the link: the fixture shows nothing";
}

// The restore answer names the backup's time as the list shows it: the user's local time.
TEST(EditorBackups, ABackupsTimeReadsInTheLocalTimeZone) {
  struct Case {
    const char* zone;  // POSIX rules, so no time zone database is needed
    const char* time;
    const char* local;
  };
  const Case cases[] = {
      {"UTC0", "2025-06-11T08:00:00.123Z", "2025-06-11 08:00:00"},
      {"CST-8", "2025-06-11T20:30:05.000Z", "2025-06-12 04:30:05"},
      {"EST5EDT,M3.2.0,M11.1.0", "2025-06-11T08:00:00.000Z", "2025-06-11 04:00:00"},
      {"EST5EDT,M3.2.0,M11.1.0", "2025-01-11T08:00:00.000Z", "2025-01-11 03:00:00"},
      {"CST-8", "not a time", "not a time"},
      {"CST-8", "2025-06-11T08:00:00.000Z trailing", "2025-06-11T08:00:00.000Z trailing"},
  };
  const char* before = std::getenv("TZ");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.time);
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(local_time_text(BackupRecord{"x", c.time, 0}), c.local);
  }
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(EditorBackups, BackupsMadeAtTheSameMomentGetNamesOfTheirOwn) {
  TempDir home;
  const auto now = std::chrono::system_clock::now();
  std::vector<fs::path> paths;
  for (const char* contents : {"first", "second", "third"}) {
    auto written = write_backup(home / "b", "mcp.json", contents, now);
    ASSERT_TRUE(written) << written.error();
    paths.push_back(*written);
  }
  EXPECT_EQ(read_text(paths[0]), "first");
  EXPECT_EQ(read_text(paths[1]), "second");
  EXPECT_EQ(read_text(paths[2]), "third");
  const std::vector<BackupRecord> backups = list_backups(home / "b");
  ASSERT_EQ(backups.size(), 3u);
  EXPECT_EQ(backups[0].id, paths[2].filename().string());
  EXPECT_EQ(backups[2].id, paths[0].filename().string());
}

TEST(EditorBackups, OnlyANameFromTheClientsOwnListIsRestored) {
  TempDir home;
  write_text(home / ".cursor/mcp.json", "{\"mcpServers\": {}}");
  write_text(home / ".codeium/windsurf/mcp_config.json", "{\"mcpServers\": {}}");
  ASSERT_TRUE(configure_editor(homes_of(home), Platform::linux, "cursor"));
  ASSERT_TRUE(configure_editor(homes_of(home), Platform::linux, "windsurf"));
  const std::string cursor_now = read_text(home / ".cursor/mcp.json");
  const fs::path cursor_backups = home / ".vorn/backups/cursor";
  const std::string windsurf_backup = list_backups(home / ".vorn/backups/windsurf").at(0).id;
  const std::string cursor_backup = list_backups(cursor_backups).at(0).id;
  // Named like a backup, but a link: restoring through it would read whatever it points at.
  write_text(home / "secret", "{\"stolen\": true}");
  fs::create_symlink(home / "secret", cursor_backups / "20990101T000000.000000Z-mcp.json");
  write_text(cursor_backups / "notes.txt", "{}");

  const std::vector<std::string> refused = {"",
                                            "../windsurf/" + windsurf_backup,
                                            windsurf_backup,
                                            (cursor_backups / cursor_backup).string(),
                                            "./" + cursor_backup,
                                            cursor_backup + "/",
                                            "20990101T000000.000000Z-mcp.json",
                                            "notes.txt",
                                            "../../secret"};
  for (const std::string& id : refused) {
    auto answer = restore_editor_backup(homes_of(home), Platform::linux, "cursor", id);
    ASSERT_FALSE(answer) << '"' << id << '"';
    EXPECT_EQ(answer.error(), (Error{ErrorKind::not_found, "No backup named \"" + id + "\" for Cursor"}));
  }
  EXPECT_EQ(read_text(home / ".cursor/mcp.json"), cursor_now);
  EXPECT_EQ(list_backups(cursor_backups).size(), 1u);

  auto listed = list_editor_backups(homes_of(home), "cursor");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().id, cursor_backup);
  EXPECT_EQ(list_editor_backups(homes_of(home), "Cursor").error().text, "Unknown editor");
  EXPECT_EQ(restore_editor_backup(homes_of(home), Platform::linux, "nope", cursor_backup).error().text,
            "Unknown editor");
}

TEST(EditorBackups, RestoringAFileThatWasRemovedSinceWritesItAgain) {
  TempDir home;
  const fs::path path = home / ".continue/config.yaml";
  const std::string original = "name: c\nversion: 1\nschema: v1\n# mine\n";
  write_text(path, original);
  ASSERT_TRUE(configure_editor(homes_of(home), Platform::linux, "continue"));
  fs::remove_all(home / ".continue");
  const std::string id = list_backups(home / ".vorn/backups/continue").at(0).id;
  auto restored = restore_editor_backup(homes_of(home), Platform::linux, "continue", id);
  ASSERT_TRUE(restored) << restored.error().text;
  EXPECT_EQ(read_text(path), original);
}

}  // namespace
}  // namespace vornmcp
