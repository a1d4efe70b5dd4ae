#include "platform/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using testing::mode_of;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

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
  EXPECT_EQ(result.error().text, "Is a directory (os error 21)");

  auto missing = replace_file_atomically(dir / "absent/config.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (Error{ErrorKind::not_found, "No such file or directory (os error 2)"}));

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
  EXPECT_EQ(read_regular_file(dir / "a.json", 4).error(), (Error{ErrorKind::too_large, "is larger than 4 bytes"}));
  EXPECT_EQ(read_regular_file(dir / "missing", 5).error(),
            (Error{ErrorKind::not_found, "No such file or directory (os error 2)"}));
  EXPECT_EQ(read_regular_file(dir.path(), 5).error(), (Error{ErrorKind::io, "Is a directory (os error 21)"}));

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_regular_file(dir / "fifo", 5).error(), (Error{ErrorKind::not_regular_file, "is not a regular file"}));
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  EXPECT_EQ(read_regular_file(dir / "zero", 5).error(), (Error{ErrorKind::not_regular_file, "is not a regular file"}));
}

// The size the system reports is only a hint: a file longer than it (here one that reports 0)
// is read whole, and the limit holds on what actually arrives.
TEST(ReadRegularFile, ReadsPastTheReportedSizeUpToTheLimit) {
  auto status = read_regular_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
  EXPECT_TRUE(status->ends_with("\n"));
  EXPECT_EQ(read_regular_file("/proc/self/status", 100).error(),
            (Error{ErrorKind::too_large, "is larger than 100 bytes"}));
}

TEST(ReplaceFileAtomically, WithAnExpectedContentReplacesOnlyAnUnchangedFile) {
  TempDir dir;
  write_text(dir / "state.json", "as read");
  ASSERT_TRUE(replace_file_atomically(dir / "state.json", "ours", {.only_if_unchanged_from = "as read"}));
  EXPECT_EQ(read_text(dir / "state.json"), "ours");

  // Rewritten by its own program since we read it: theirs stays and no temporary is left.
  auto refused = replace_file_atomically(dir / "state.json", "ours again", {.only_if_unchanged_from = "as read"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (Error{ErrorKind::changed_while_editing, std::string(file_changed_error)}));
  EXPECT_EQ(read_text(dir / "state.json"), "ours");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(ReplaceFileAtomically, AFileExpectedAbsentIsWrittenOnlyWhileNoneIsThere) {
  TempDir dir;
  ASSERT_TRUE(replace_file_atomically(dir / "config.toml", "ours", {.only_if_absent = true}));
  EXPECT_EQ(read_text(dir / "config.toml"), "ours");

  // Created by its client since the panel found none: the client's file stays.
  auto refused = replace_file_atomically(dir / "config.toml", "ours again", {.only_if_absent = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (Error{ErrorKind::changed_while_editing, std::string(file_changed_error)}));
  EXPECT_EQ(read_text(dir / "config.toml"), "ours");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// The file is compared in pieces, so a difference anywhere in a large one must count.
TEST(ReplaceFileAtomically, AChangeAnywhereInALargeFileKeepsItsWriterWinning) {
  const std::string as_read(200'000, 'a');
  for (std::size_t changed_at : {std::size_t{0}, std::size_t{65'536}, as_read.size() - 1, as_read.size()}) {
    SCOPED_TRACE(changed_at);
    TempDir dir;
    std::string theirs = as_read;
    if (changed_at < theirs.size()) {
      theirs[changed_at] = 'b';
    } else {
      theirs += 'b';
    }
    write_text(dir / "state.json", theirs);
    auto refused = replace_file_atomically(dir / "state.json", "ours", {.only_if_unchanged_from = as_read});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (Error{ErrorKind::changed_while_editing, std::string(file_changed_error)}));
    EXPECT_EQ(read_text(dir / "state.json"), theirs);
  }
  TempDir dir;
  write_text(dir / "state.json", as_read);
  ASSERT_TRUE(replace_file_atomically(dir / "state.json", "ours", {.only_if_unchanged_from = as_read}));
  EXPECT_EQ(read_text(dir / "state.json"), "ours");
}

TEST(ReplaceFileAtomically, RefusesToReplaceWhatIsNotARegularFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("fifo", dir / "link-to-fifo");
  for (const char* name : {"fifo", "link-to-fifo"}) {
    SCOPED_TRACE(name);
    auto result = replace_file_atomically(dir / name, "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (Error{ErrorKind::not_regular_file, std::string(not_regular_file_error)}));
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link-to-fifo"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2)
      << "no temporary left";
}

// A process id that no process has any more.
pid_t ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(ReplaceFileAtomically, RemovesTheTemporariesOfEarlierWritesThatNoLiveProcessHolds) {
  // What an interrupted write of config.json leaves beside it, and what must survive the next write.
  const std::string gone = std::to_string(ended_process_id());
  const std::string alive = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool regular_file;
    int age_seconds;
    bool removed;
  };
  const Case cases[] = {
      {".config.json.tmp-" + gone + "-a1B2c3", true, 0, true},     // its writer was killed
      {".config.json.tmp-" + alive + "-a1B2c3", true, 0, false},   // a write in progress
      {".config.json.tmp-" + alive + "-d4E5f6", true, 120, true},  // held by no write for two minutes
      {".config.json.tmp-Xy12ab", true, 0, false},                 // no writer named: only age tells
      {".config.json.tmp-Zz98cd", true, 120, true},
      {".other.json.tmp-" + gone + "-a1B2c3", true, 120, false},    // another file's
      {".config.json.tmp-" + gone + "-g7H8i9", false, 120, false},  // not a file we made
      {"config.json.bak", true, 120, false},
      {".config.json.tmp-" + gone + "-toolong7", true, 120, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    if (c.regular_file) {
      write_text(dir / c.name, "secret");
    } else {
      std::filesystem::create_directories(dir / c.name);
    }
    const timespec times[2] = {{.tv_sec = ::time(nullptr) - c.age_seconds, .tv_nsec = 0},
                               {.tv_sec = ::time(nullptr) - c.age_seconds, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / c.name).c_str(), times, 0), 0);
  }

  ASSERT_TRUE(replace_file_atomically(dir / "config.json", "new"));
  EXPECT_EQ(read_text(dir / "config.json"), "new");
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.insert(entry.path().filename());
  for (const Case& c : cases) EXPECT_EQ(left.contains(c.name), !c.removed) << c.name;
  EXPECT_EQ(left.size(), std::size(cases) - std::count_if(std::begin(cases), std::end(cases), [](const Case& c) {
                           return c.removed;
                         }) + 1);
}

}  // namespace
}  // namespace vornmcp
