#include <gtest/gtest.h>
#include <sys/stat.h>

#include "install/cli_installer.hpp"
#include "support/child_run.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(ShellStartFiles, LeavesAloneWhatIsNotASmallRegularFileWithoutWaitingOnIt) {
  TempDir home;
  fs::create_symlink("/dev/zero", home / ".zshrc");
  ASSERT_EQ(::mkfifo((home / ".bashrc").c_str(), 0600), 0);
  // Past the limit for a start file by one byte; it would otherwise take the block.
  const std::string huge_profile = "export A=1\n" + std::string(4 * 1024 * 1024 - 10, '#');
  write_text(home / ".profile", huge_profile);

  // In a child with a deadline and a memory limit, so a read that waits or never ends fails this test.
  EXPECT_EQ(testing::run_in_child([&] {
              add_path_to_start_files(home.path());
              return std::string("done");
            }),
            "done");
  EXPECT_EQ(fs::read_symlink(home / ".zshrc"), "/dev/zero");
  EXPECT_TRUE(fs::is_fifo(home / ".bashrc"));
  EXPECT_TRUE(read_text(home / ".profile") == huge_profile);
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 3) << "no temporary left";
}

}  // namespace
}  // namespace vornmcp
