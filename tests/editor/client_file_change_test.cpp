#include "editor/client_file_change.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "editor/backups.hpp"
#include "editor/client_actions.hpp"
#include "editor/client_file_reader.hpp"
#include "support/client_homes.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using testing::config_file;
using testing::homes_of;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

enum class WriterKind { replaces_by_rename, truncates_then_writes };

// The client's own writer: reads its file, adds a key of its own where its format keeps settings of
// the top level, and writes the file back the way some clients do.
void write_like_a_client(const fs::path& path, WriterKind kind, const std::string& text) {
  if (kind == WriterKind::replaces_by_rename) {
    const fs::path temporary = path.string() + ".client-tmp";
    write_text(temporary, text);
    fs::rename(temporary, path);
    return;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // In two pieces with a pause between, so a reader can meet the file empty or half-written.
  const std::size_t half = text.size() / 2;
  ASSERT_EQ(::write(fd, text.data(), half), static_cast<ssize_t>(half));
  std::this_thread::sleep_for(std::chrono::microseconds(500));
  ASSERT_EQ(::write(fd, text.data() + half, text.size() - half), static_cast<ssize_t>(text.size() - half));
  ::close(fd);
}

std::string with_client_key(std::string_view format, const std::string& text, int round) {
  const std::string key = "k" + std::to_string(round);
  if (format == "toml") return key + " = " + std::to_string(round) + "\n" + text;
  const std::size_t brace = text.find('{');
  return text.substr(0, brace + 1) + "\"" + key + "\": " + std::to_string(round) + "," + text.substr(brace + 1);
}

struct RaceCase {
  const char* id;
  std::string before;
  WriterKind writer;
};

// The panel configures and removes in a loop while the client rewrites its file a few hundred
// times: every key the client wrote must survive, whatever the panel answered.
TEST(ClientFileChange, NoKeyOfAClientThatRewritesItsFileMeanwhileIsEverLost) {
  const std::vector<RaceCase> cases = {
      {"codex", "model = \"o3\"\n\n[mcp_servers.other]\ncommand = \"x\"\n", WriterKind::replaces_by_rename},
      {"codex", "model = \"o3\"\n\n[mcp_servers.other]\ncommand = \"x\"\n", WriterKind::truncates_then_writes},
      {"gemini", "{\"theme\": \"Default\", \"mcpServers\": {}}", WriterKind::replaces_by_rename},
      {"gemini", "{\"theme\": \"Default\", \"mcpServers\": {}}", WriterKind::truncates_then_writes},
  };
  constexpr int rounds = 200;
  for (const RaceCase& test : cases) {
    SCOPED_TRACE(std::string(test.id) + (test.writer == WriterKind::replaces_by_rename ? " rename" : " truncate"));
    TempDir home;
    const fs::path path = config_file(homes_of(home), test.id);
    write_text(path, test.before);
    const std::string_view format = find_client(test.id)->format->name;

    std::atomic<bool> done = false;
    std::thread client([&] {
      std::minstd_rand random(7);
      for (int round = 0; round < rounds; ++round) {
        write_like_a_client(path, test.writer, with_client_key(format, read_text(path), round));
        // Pauses shorter than the stillness the panel waits for, and now and then a longer one.
        std::this_thread::sleep_for(std::chrono::microseconds(round % 5 == 4 ? 80'000 : 2'000 + random() % 38'000));
      }
      done = true;
    });
    int written = 0;
    for (int call = 0; !done; ++call) {
      auto answer = call % 2 == 0 ? configure_editor(homes_of(home), Platform::linux, test.id)
                                  : unconfigure_editor(homes_of(home), Platform::linux, test.id);
      if (answer) ++written;
    }
    client.join();
    // The race was run: the panel got its edits in between the client's writes.
    EXPECT_GT(written, 0);

    const std::string after = read_text(path);
    for (std::string_view kept : format == "toml"
                                     ? std::vector<std::string_view>{"model = \"o3\"", "[mcp_servers.other]"}
                                     : std::vector<std::string_view>{"\"theme\": \"Default\"", "\"mcpServers\""}) {
      EXPECT_NE(after.find(kept), std::string::npos) << kept << " is gone:\n" << after;
    }
    for (int round = 0; round < rounds; ++round) {
      ASSERT_NE(after.find("k" + std::to_string(round) + (format == "toml" ? " = " : "\": ")), std::string::npos)
          << "the client's key of round " << round << " is gone after " << written << " edits:\n"
          << after;
    }
    // Every backup the panel kept holds the file as it was, never an empty read of it.
    for (const BackupRecord& backup : list_backups(backup_folder(home.path(), test.id))) {
      EXPECT_GT(backup.size, 0u) << backup.id;
    }
  }
}

// A writer that changes the file during each edit wins: after one more read and edit the panel
// gives up, says why with its kind, and leaves the writer's bytes and no backup of its own.
TEST(ClientFileChange, AFileChangedDuringEveryEditIsLeftToItsWriter) {
  TempDir home;
  const fs::path path = config_file(homes_of(home), "gemini");
  write_text(path, "{\"mcpServers\": {}}");
  int edits = 0;
  auto answer =
      change_client_file(home.path(), *find_client("gemini"), path,
                         [&](const std::optional<std::string>&) -> std::expected<std::optional<std::string>, Error> {
                           ++edits;
                           write_text(path, "{\"theme\": " + std::to_string(edits) + ", \"mcpServers\": {}}");
                           return std::optional<std::string>("{\"mcpServers\": {\"vorn\": {}}}");
                         });
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), client_file_error(ErrorKind::changed_while_editing, path,
                                              "kept changing while it was being edited; nothing was written"));
  EXPECT_EQ(edits, 2);
  EXPECT_EQ(read_text(path), "{\"theme\": 2, \"mcpServers\": {}}");
  EXPECT_TRUE(list_backups(backup_folder(home.path(), "gemini")).empty());
}

}  // namespace
}  // namespace vornmcp
