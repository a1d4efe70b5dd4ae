#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/operations/paths.hpp"
#include "support/child_run.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;

TEST(UserDirsFile, WhatIsNotASmallRegularFileReadsAsNoneWithoutWaitingOnIt) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> place;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
      {"a file past the size limit",
       [](const fs::path& file) {
         testing::write_text(file, "XDG_DOCUMENTS_DIR=\"/srv/documents\"\n" + std::string(std::size_t{64} << 10, '#'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    fs::create_directories(home / ".config");
    c.place(home / ".config/user-dirs.dirs");
    const DirectorySources sources{.home = home.path(),
                                   .executable_dir = "/nonexistent-exe",
                                   .identifier = "com.vorn.mcp.desktop",
                                   .environment = [](std::string_view) { return std::nullopt; }};
    // In a child with a deadline and a memory limit, so a read that waits or never ends fails the case.
    const std::string answer = testing::run_in_child([&] {
      auto folder = well_known_directory("document", sources);
      return folder ? folder->string() : "error: " + folder.error();
    });
    EXPECT_FALSE(answer.starts_with("[")) << answer;
    EXPECT_NE(answer, "/srv/documents");
  }
}

}  // namespace
}  // namespace vornmcp
