#include "platform/installed_package.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

TEST(InstalledPackage, MarkerFileNamesThePackageFormat) {
  struct Case {
    std::string name;
    std::optional<std::string> marker;  // nothing: no file at all
    std::optional<std::string> type;
  };
  const std::vector<Case> cases = {
      {"plain word", "deb", "deb"},
      {"word with line end", "deb\n", "deb"},
      {"no marker: a build tree", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"only white space", "\n  \n", std::nullopt},
      {"upper case", "DEB\n", std::nullopt},
      {"two words", "deb rpm\n", std::nullopt},
      {"a path", "../deb\n", std::nullopt},
      {"a word followed by a flood", "deb" + std::string(4096, ' '), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    if (c.marker) write_text(folder / package_marker_name, *c.marker);
    EXPECT_EQ(installed_package_type(folder.path()), c.type);
  }
}

TEST(InstalledPackage, OnlyARegularFileCountsAndNothingBlocks) {
  TempDir folder;
  const fs::path marker = folder / package_marker_name;
  fs::create_directory(marker);
  EXPECT_EQ(installed_package_type(folder.path()), std::nullopt);
  fs::remove(marker);
  // A pipe nobody writes to would block a plain open or read for ever.
  ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
  EXPECT_EQ(installed_package_type(folder.path()), std::nullopt);
  EXPECT_EQ(installed_package_type(fs::path{}), std::nullopt);
}

TEST(InstalledPackage, LauncherIsTheBinLinkThatLeadsToTheExecutable) {
  TempDir root;
  const fs::path prefix = root / "usr";
  const fs::path executable = prefix / "lib" / "vornmcp-desktop" / "vornmcp_desktop";
  const fs::path launcher = prefix / "bin" / "vornmcp-desktop";
  write_text(executable, "panel");
  write_text(prefix / "lib" / "vornmcp-desktop" / "older_panel", "older");
  fs::create_directories(launcher.parent_path());

  struct Case {
    std::string name;
    std::optional<fs::path> link_target;  // nothing: no link
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"relative link, as the package has it", fs::path("../lib/vornmcp-desktop/vornmcp_desktop"), launcher},
      {"absolute link", executable, launcher},
      {"no link", std::nullopt, std::nullopt},
      {"a link to another executable", fs::path("../lib/vornmcp-desktop/older_panel"), std::nullopt},
      {"a dangling link", fs::path("../lib/vornmcp-desktop/gone"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(launcher);
    if (c.link_target) fs::create_symlink(*c.link_target, launcher);
    EXPECT_EQ(installed_launcher(executable), c.expected);
  }

  // A copy is not a link to the running panel: it would go on running the old one after an upgrade.
  fs::remove(launcher);
  fs::copy_file(executable, launcher);
  EXPECT_EQ(installed_launcher(executable), std::nullopt);
}

TEST(InstalledPackage, PanelOutsideAnInstalledLayoutHasNoLauncher) {
  TempDir root;
  // A build tree with a bin/ that happens to hold a link of that name to it.
  const fs::path executable = root / "build" / "bin" / "vornmcp_desktop";
  write_text(executable, "panel");
  fs::create_symlink(executable, root / "build" / "bin" / "vornmcp-desktop");
  EXPECT_EQ(installed_launcher(executable), std::nullopt);
}

}  // namespace
}  // namespace vornmcp
