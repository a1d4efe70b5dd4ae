#include "app/run.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <vector>

#include "app/bridge.hpp"
#include "app/fake_shell.hpp"
#include "support/gzip.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

using testing::FakeShell;
using testing::TempDir;

using testing::gzip_of;

// Embedded files as the generator makes them; `damaged` cuts the page's gzip member short.
struct Embedded {
  std::vector<unsigned char> page = gzip_of("<!doctype html><title>Vornmcp</title>");
  std::vector<unsigned char> tray = gzip_of("\x89PNG tray picture");
  EmbeddedFile page_files[1] = {{"/index.html", "text/html; charset=utf-8", page}};
  EmbeddedFile icon_files[1] = {{"/tray.png", "image/png", tray}};

  explicit Embedded(bool damaged = false) {
    if (damaged) page.resize(page.size() - 9);
    page_files[0].gzip = page;
  }
  EmbeddedAssets assets() const { return {page_files, icon_files}; }
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppStartup, UnpacksThePageAndPlacesTheTrayImageOnceUnderAHashedName) {
  TempDir temp;
  Embedded embedded;
  auto first = build_app_startup(embedded.assets(), temp / "home", temp / "exe", temp / "images");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->page.at("/index.html").body, "<!doctype html><title>Vornmcp</title>");
  EXPECT_EQ(first->context->home, temp / "home");
  EXPECT_EQ(first->context->executable_dir, temp / "exe");
  EXPECT_EQ(first->tray_image.parent_path(), temp / "images");
  EXPECT_TRUE(first->tray_image.filename().string().starts_with("tray-"));
  EXPECT_EQ(testing::read_text(first->tray_image), "\x89PNG tray picture");

  // A second start finds the same file; a file damaged in between is written afresh.
  testing::write_text(first->tray_image, "scribbled over");
  auto second = build_app_startup(embedded.assets(), temp / "home", temp / "exe", temp / "images");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->tray_image, first->tray_image);
  EXPECT_EQ(testing::read_text(second->tray_image), "\x89PNG tray picture");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "images"), {}), 1);
}

TEST(AppStartup, FailsOnADamagedFileAMissingTrayImageOrAnUnwritableFolder) {
  TempDir temp;
  testing::write_text(temp / "a-file", "");

  Embedded damaged(true);
  auto result = build_app_startup(damaged.assets(), temp.path(), temp.path(), temp / "images");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("/index.html"), std::string::npos) << result.error();

  Embedded embedded;
  result = build_app_startup({embedded.page_files, {}}, temp.path(), temp.path(), temp / "images");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("/tray.png"), std::string::npos) << result.error();

  result = build_app_startup(embedded.assets(), temp.path(), temp.path(), temp / "a-file" / "images");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("Not a directory (os error 20)"), std::string::npos) << result.error();
}

TEST(AppStartup, TrayImageGoesToTheRuntimeFolderOnlyWhenItIsTheUsersOwnElseTheCacheFolder) {
  TempDir temp;
  std::filesystem::create_directories(temp / "own");
  ::chmod((temp / "own").c_str(), 0700);
  std::filesystem::create_directories(temp / "shared");
  ::chmod((temp / "shared").c_str(), 01777);
  const std::string own = (temp / "own").string(), shared = (temp / "shared").string(),
                    cache = (temp / "cache").string();
  struct Case {
    const char* runtime;
    const char* cache;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {own.c_str(), cache.c_str(), temp / "own/vornmcp-desktop"},
      {shared.c_str(), cache.c_str(), temp / "cache/vornmcp-desktop/runtime"},
      {nullptr, cache.c_str(), temp / "cache/vornmcp-desktop/runtime"},
      {"relative/run", nullptr, "/home/u/.cache/vornmcp-desktop/runtime"},
      {"", "", "/home/u/.cache/vornmcp-desktop/runtime"},
  };
  for (const Case& c : cases) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    ScopedEnv cache_home("XDG_CACHE_HOME", c.cache);
    EXPECT_EQ(tray_image_directory("/home/u"), c.expected) << (c.runtime ? c.runtime : "unset");
  }
}

TEST(AppStartup, ALinkPlantedAtTheTrayImagesNameIsReplacedNotWrittenThrough) {
  TempDir temp;
  Embedded embedded;
  testing::write_text(temp / "home/.bashrc", "alias ll='ls -l'\n");
  // Another user's link at the name the image gets, in a folder all may write in.
  std::filesystem::create_directories(temp / "images");
  ::chmod((temp / "images").c_str(), 0777);
  auto first = build_app_startup(embedded.assets(), temp / "home", temp / "exe", temp / "images");
  ASSERT_TRUE(first) << first.error();
  const std::filesystem::path image = first->tray_image;
  std::filesystem::remove(image);
  std::filesystem::create_symlink(temp / "home/.bashrc", image);

  auto second = build_app_startup(embedded.assets(), temp / "home", temp / "exe", temp / "images");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(testing::read_text(temp / "home/.bashrc"), "alias ll='ls -l'\n");
  EXPECT_FALSE(std::filesystem::is_symlink(second->tray_image));
  struct stat folder {};
  ASSERT_EQ(::stat((temp / "images").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
}

ShellFactory fake_shell(std::function<std::expected<int, std::string>(FakeShell&, const ShellStart&)> on_run) {
  return [on_run = std::move(on_run)]() -> std::expected<std::unique_ptr<Shell>, std::string> {
    auto shell = std::make_unique<FakeShell>();
    shell->on_run = on_run;
    return shell;
  };
}

// run() ends the process, so each case runs in a death-test child with its own folders.
class Run : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void use_temp_folders() {
    ::setenv("HOME", (temp_ / "home").c_str(), 1);
    // A runtime folder counts only when it is there and the user's alone.
    std::filesystem::create_directories(temp_ / "run");
    ::chmod((temp_ / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (temp_ / "run").c_str(), 1);
  }
  TempDir temp_;
  Embedded embedded_;
};

TEST_F(Run, EndsWithTheShellsExitStatusAfterHandingItTheContext) {
  EXPECT_EXIT(
      {
        use_temp_folders();
        run(fake_shell([this](FakeShell&, const ShellStart& start) -> std::expected<int, std::string> {
              const bool complete = start.page.contains("/index.html") && std::filesystem::exists(start.tray_image) &&
                                    start.tray_image.string().starts_with((temp_ / "run").string()) &&
                                    start.manifest.window.title == "Vornmcp";
              return complete ? 7 : 9;
            }),
            embedded_.assets());
      },
      ::testing::ExitedWithCode(7), "");
}

TEST_F(Run, ADamagedContextEndsWithStatus101AfterOneLine) {
  Embedded damaged(true);
  EXPECT_EXIT(
      {
        use_temp_folders();
        run(fake_shell([](FakeShell&, const ShellStart&) -> std::expected<int, std::string> { return 0; }),
            damaged.assets());
      },
      ::testing::ExitedWithCode(101),
      ::testing::MatchesRegex("\\[desktop\\] the generated application context failed during creation: "
                              "embedded file /index.html is damaged: [^\n]+\n"));
}

TEST_F(Run, AShellThatCannotStartOrSetUpEndsWithStatus101) {
  EXPECT_EXIT(
      {
        use_temp_folders();
        run(
            []() -> std::expected<std::unique_ptr<Shell>, std::string> {
              return std::unexpected(std::string("no display"));
            },
            embedded_.assets());
      },
      ::testing::ExitedWithCode(101),
      ::testing::MatchesRegex("\\[desktop\\] running the application failed: no display\n"));
  EXPECT_EXIT(
      {
        use_temp_folders();
        run(fake_shell([](FakeShell&, const ShellStart&) -> std::expected<int, std::string> {
              return std::unexpected(std::string("the setup step failed: no menu"));
            }),
            embedded_.assets());
      },
      ::testing::ExitedWithCode(101),
      ::testing::MatchesRegex("\\[desktop\\] setting up the application failed: the setup step failed: no menu\n"));
}

TEST_F(Run, TheSetupStepLetsTheMainWindowHearTheServiceStatus) {
  EXPECT_EXIT(
      {
        use_temp_folders();
        // The tool discovery finds: the panel's own folder (the test executable's) has none.
        testing::write_text(temp_ / "home/.vorn/bin/vornmcp",
                            testing::read_text(std::string(VORNMCP_TEST_FIXTURES) + "/vornmcp"));
        std::filesystem::permissions(temp_ / "home/.vorn/bin/vornmcp", std::filesystem::perms(0755));
        run(fake_shell([](FakeShell& shell, const ShellStart& start) -> std::expected<int, std::string> {
              if (!start.setup(shell)) return 2;
              const Caller page{
                  .shell = &shell, .window = &shell.main_window, .window_label = "main", .app_page = true};
              auto call = [&](std::string_view name) {
                std::promise<Answer> answer;
                start.bridge.call(name, json::object(), page,
                                  [&answer](Answer settled) { answer.set_value(std::move(settled)); });
                return answer.get_future().get().value;
              };
              const json started = call("start_service");
              const json stopped = call("stop_service");
              const auto heard = shell.main_window.messages("service-status");
              const bool told = started["running"] == true && stopped["running"] == false &&
                                std::find(heard.begin(), heard.end(), started) != heard.end() &&
                                heard.back() == stopped;
              return told ? 0 : 9;
            }),
            embedded_.assets());
      },
      ::testing::ExitedWithCode(0), "");
}

#if !defined(__SANITIZE_ADDRESS__)
// Address space for a few more MiB than the process has: an 8 MiB stack does not fit.
void leave_no_room_for_a_stack() {
  std::ifstream status("/proc/self/status");
  std::string line;
  long long kib = 0;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) kib = std::atoll(line.c_str() + 7);
  }
  const rlim_t limit = static_cast<rlim_t>(kib + 2048) * 1024;
  const rlimit bound{limit, limit};
  ::setrlimit(RLIMIT_AS, &bound);
}

TEST_F(Run, AContextThreadThatCannotBeCreatedNamesTheStackSize) {
  EXPECT_EXIT(
      {
        use_temp_folders();
        leave_no_room_for_a_stack();
        run(fake_shell([](FakeShell&, const ShellStart&) -> std::expected<int, std::string> { return 0; }),
            embedded_.assets());
      },
      ::testing::ExitedWithCode(101),
      ::testing::MatchesRegex("\\[desktop\\] unable to create thread with 8MiB stack: [^\n]+ \\(os error [0-9]+\\)\n"));
}
#endif

}  // namespace
}  // namespace vornmcp
