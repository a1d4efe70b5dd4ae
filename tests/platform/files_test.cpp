#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(ReplaceFileAtomically, WritesNewFilesAndReplacesOldOnesKeepingTheirMode) {
  TempDir dir;
  ASSERT_TRUE(replace_file_atomically(dir / "new.json", "{}"));
  EXPECT_EQ(read_text(dir / "new.json"), "{}");

  write_text(dir / "old.sh", "old contents that are longer");
  ::chmod((dir / "old.sh").c_str(), 0750);
  ASSERT_TRUE(replace_file_atomically(dir / "old.sh", "new"));
  EXPECT_EQ(read_text(dir / "old.sh"), "new");
  EXPECT_EQ(mode_of(dir / "old.sh"), 0750u);

  ASSERT_TRUE(replace_file_atomically(dir / "old.sh", "secret", {.mode = 0600}));
  EXPECT_EQ(mode_of(dir / "old.sh"), 0600u);
}

TEST(ReplaceFileAtomically, KeepsASymbolicLinkAndReplacesItsTarget) {
  TempDir dir;
  write_text(dir / "real/settings.json", "before");
  std::filesystem::create_directories(dir / "linked");
  std::filesystem::create_symlink("../real/settings.json", dir / "linked/settings.json");

  ASSERT_TRUE(replace_file_atomically(dir / "linked/settings.json", "after"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "linked/settings.json"));
  EXPECT_EQ(read_text(dir / "real/settings.json"), "after");
}

TEST(ReplaceFileAtomically, AFailureLeavesTheOldFileWholeAndNoTemporaryBehind) {
  TempDir dir;
  write_text(dir / "data/config.json", "old");
  // A directory at the path cannot be replaced by a file.
  std::filesystem::create_directories(dir / "data/folder.json");

  auto result = replace_file_atomically(dir / "data/folder.json", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");

  auto missing = replace_file_atomically(dir / "absent/config.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  EXPECT_EQ(read_text(dir / "data/config.json"), "old");
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir / "data")) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(ReadFile, AnswersTheBytesOrTheOsErrorText) {
  TempDir dir;
  write_text(dir / "bytes", std::string("a\0b\xff", 4));
  EXPECT_EQ(read_file(dir / "bytes"), std::string("a\0b\xff", 4));
  EXPECT_EQ(read_file(dir / "none").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(dir.path()).error(), "Is a directory (os error 21)");
}

TEST(ReadRegularFile, ReadsFilesWithinTheLimitAndRefusesEverythingElseWithoutBlocking) {
  TempDir dir;
  write_text(dir / "a.json", "12345");
  EXPECT_EQ(read_regular_file(dir / "a.json", 5).value(), "12345");
  EXPECT_EQ(read_regular_file(dir / "a.json", 4).error(), "is larger than 4 bytes");
  EXPECT_EQ(read_regular_file(dir / "missing", 5).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_regular_file(dir.path(), 5).error(), "Is a directory (os error 21)");

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_regular_file(dir / "fifo", 5).error(), "is not a regular file");
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  EXPECT_EQ(read_regular_file(dir / "zero", 5).error(), "is not a regular file");
}

TEST(ReplaceFileAtomically, WithAnExpectedContentReplacesOnlyAnUnchangedFile) {
  TempDir dir;
  write_text(dir / "state.json", "as read");
  ASSERT_TRUE(replace_file_atomically(dir / "state.json", "ours", {.only_if_unchanged_from = "as read"}));
  EXPECT_EQ(read_text(dir / "state.json"), "ours");

  // Rewritten by its own program since we read it: theirs stays and no temporary is left.
  auto refused = replace_file_atomically(dir / "state.json", "ours again", {.only_if_unchanged_from = "as read"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), file_changed_error);
  EXPECT_EQ(read_text(dir / "state.json"), "ours");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace vornmcp
