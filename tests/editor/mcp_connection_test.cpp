// The connection test against the MCP-speaking stand-in (tests/fixtures/vornmcp) and its ways of
// misbehaving, with a home of the test's own.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "editor/client_actions.hpp"
#include "editor/detection.hpp"
#include "support/child_run.hpp"
#include "support/temp_dir.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

const fs::path stand_in = fs::path(VORNMCP_TEST_FIXTURES) / "vornmcp";

// A home with the stand-in as bin/vornmcp, and a mark every process the test starts carries in
// its environment, so that one left behind can be found.
struct StandInHome {
  TempDir home;
  std::string mark = "VORNMCP_TEST_MARK=" + std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid());
  fs::path bin = home / "bin";
  fs::path log = home / "stand-in.log";

  StandInHome() {
    fs::create_directories(bin);
    fs::copy_file(stand_in, bin / "vornmcp");
    fs::permissions(bin / "vornmcp", fs::perms::owner_all);
  }

  ClientHomes homes() const { return ClientHomes{home.path(), {}}; }

  ConnectionTestSettings settings(std::chrono::milliseconds limit = connection_test_limit) const {
    ConnectionTestSettings settings;
    settings.time_limit = limit;
    settings.login_path = [path = bin.string() + ":/usr/bin:/bin"](std::chrono::milliseconds) {
      return std::optional<std::string>(path);
    };
    settings.session_path = settings.login_path;
    settings.environment = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8", mark};
    settings.client_version = "1.2.3";
    return settings;
  }

  // Processes still alive (zombies have no environment) that carry the mark.
  // The processes carrying this home's mark once those killed a moment ago have had time to go:
  // SIGKILL to a group takes effect in each process on its own time, so a grandchild may still be
  // listed just after the test returned. A process left running stays listed through the wait.
  std::vector<std::string> processes_left() const {
    std::vector<std::string> found = marked_processes();
    for (int tries = 0; !found.empty() && tries < 250; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      found = marked_processes();
    }
    return found;
  }

  std::vector<std::string> marked_processes() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream environ(entry.path() / "environ", std::ios::binary);
      std::stringstream text;
      text << environ.rdbuf();
      std::string variables = text.str();
      std::replace(variables.begin(), variables.end(), '\0', '\n');
      if (("\n" + variables).find("\n" + mark + "\n") != std::string::npos) found.push_back(pid);
    }
    return found;
  }
};

json cursor_file(json entry) { return {{"mcpServers", {{"vorn", std::move(entry)}}}}; }

json stand_in_entry(const StandInHome& setup, json env) {
  env["STANDIN_MCP_LOG"] = setup.log.string();
  env["STANDIN_VERSION"] = "9.9.9-test";
  return {{"command", "vornmcp"}, {"args", {"mcp"}}, {"env", std::move(env)}};
}

ConnectionReport run_test(const StandInHome& setup, std::string_view id, const ConnectionTestSettings& settings) {
  auto report = test_mcp_connection(setup.homes(), Platform::linux, id, settings);
  EXPECT_TRUE(report) << report.error().text;
  return report ? *report : ConnectionReport{};
}

TEST(McpConnection, TheStandInAnswersAndTheTestReportsItsToolsAndClosesIt) {
  for (const char* mode : {"", "flood"}) {
    SCOPED_TRACE(mode);
    StandInHome setup;
    write_text(setup.home / ".cursor/mcp.json", cursor_file(stand_in_entry(setup, {{"STANDIN_MCP", mode}})).dump());
    const ConnectionReport report = run_test(setup, "cursor", setup.settings());
    const auto* success = std::get_if<ConnectionSuccess>(&report);
    ASSERT_NE(success, nullptr) << std::get<ConnectionFailure>(report).error << "\n"
                                << std::get<ConnectionFailure>(report).stderr_tail;
    EXPECT_EQ(success->server_name, "vornmcp");
    EXPECT_EQ(success->server_version, "9.9.9-test");
    EXPECT_EQ(success->protocol_version, "2025-06-18");
    EXPECT_EQ(success->tools, 1u);
    // What the stand-in received, in order: the handshake and nothing else.
    std::istringstream received(read_text(setup.log));
    std::vector<std::string> lines;
    for (std::string line; std::getline(received, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"initialize 2025-06-18", "notifications/initialized", "tools/list"}));
    if (lines.size() > 3) {
      EXPECT_EQ(lines[3], "eof");
    }
    EXPECT_EQ(setup.processes_left(), std::vector<std::string>{});
  }
}

struct MisbehaviourCase {
  const char* mode;
  std::chrono::milliseconds limit;
  ConnectionStage stage;
  std::string error;
  // A text the end of standard error holds.
  std::string stderr_holds;
};

TEST(McpConnection, AServerThatMisbehavesIsReportedAndLeavesNoProcessBehind) {
  const std::vector<MisbehaviourCase> cases = {
      {"garbage", connection_test_limit, ConnectionStage::initialize,
       "The server printed something other than a JSON-RPC message on its standard output: "
       "\"vornmcp stand-in: this is not JSON\"",
       ""},
      {"exit", connection_test_limit, ConnectionStage::initialize,
       "The server ended before it answered initialize (exit status 1)", "vornmcp mcp: stand-in told to exit\n"},
      {"error", connection_test_limit, ConnectionStage::initialize,
       "The server answered initialize with an error: the stand-in was told to refuse initialize (code -32603)", ""},
      {"silent", 1500ms, ConnectionStage::timeout,
       "The server gave no answer to initialize within the test's limit of 1.5 s", ""},
      {"hang", 1500ms, ConnectionStage::timeout,
       "The server gave no answer to initialize within the test's limit of 1.5 s", ""},
      {"endless", connection_test_limit, ConnectionStage::initialize,
       "The server wrote more than 8388608 bytes to its standard output without ending the line; that is no MCP "
       "message",
       ""},
  };
  for (const MisbehaviourCase& test : cases) {
    SCOPED_TRACE(test.mode);
    StandInHome setup;
    write_text(setup.home / ".cursor/mcp.json",
               cursor_file(stand_in_entry(setup, {{"STANDIN_MCP", test.mode}})).dump());
    const ConnectionReport report = run_test(setup, "cursor", setup.settings(test.limit));
    const auto* failure = std::get_if<ConnectionFailure>(&report);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(stage_name(failure->stage), stage_name(test.stage));
    EXPECT_EQ(failure->error, test.error);
    EXPECT_NE(failure->stderr_tail.find(test.stderr_holds), std::string::npos) << failure->stderr_tail;
    EXPECT_EQ(setup.processes_left(), std::vector<std::string>{});
  }
}

TEST(McpConnection, StandardErrorIsKeptToItsLastBytes) {
  StandInHome setup;
  // 8 MB of zeros on standard error, then an exit that writes its own line last.
  const fs::path script = setup.bin / "noisy";
  write_text(script, "#!/bin/sh\nyes 000000000 | head -c 8000000 >&2\necho 'last words: ünïcode' >&2\nexit 3\n");
  fs::permissions(script, fs::perms::owner_all);
  write_text(setup.home / ".cursor/mcp.json", cursor_file({{"command", script.string()}}).dump());
  const ConnectionReport report = run_test(setup, "cursor", setup.settings());
  const auto& failure = std::get<ConnectionFailure>(report);
  EXPECT_EQ(failure.error, "The server ended before it answered initialize (exit status 3)");
  EXPECT_LE(failure.stderr_tail.size(), connection_test_stderr_tail_bytes);
  EXPECT_TRUE(failure.stderr_tail.ends_with("000000000\nlast words: ünïcode\n")) << failure.stderr_tail.substr(0, 80);
}

struct StartCase {
  const char* name;
  json entry;
  ConnectionStage stage;
  std::string error;
};

TEST(McpConnection, AServerThatCannotBeFoundOrStartedSaysWhichAndWhy) {
  StandInHome setup;
  const fs::path plain = setup.home / "not-executable";
  write_text(plain, "#!/bin/sh\nexit 0\n");
  const fs::path junk = setup.bin / "junk";
  write_text(junk, std::string("\x01\x02\x03 not a program") + '\0');
  fs::permissions(junk, fs::perms::owner_all);
  const std::vector<StartCase> cases = {
      {"a name on no folder of the login PATH",
       {{"command", "vornmcp-nowhere"}},
       ConnectionStage::not_found,
       "vornmcp-nowhere was not found in the PATH a client started from the desktop gets: " + setup.bin.string() +
           ":/usr/bin:/bin"},
      {"a path to nothing",
       {{"command", "/nonexistent/vornmcp"}},
       ConnectionStage::not_found,
       "/nonexistent/vornmcp is not an executable file"},
      {"a file without the execute bit",
       {{"command", plain.string()}},
       ConnectionStage::not_found,
       plain.string() + " is not an executable file"},
      {"a file that is no program",
       {{"command", "junk"}},
       ConnectionStage::spawn,
       "The server could not be started: " + junk.string() + ": Exec format error (os error 8)"},
      // The entry's fault, not the program's.
      {"a folder to start in that is not there",
       {{"command", "vornmcp"}, {"args", {"mcp"}}, {"cwd", "/nonexistent"}},
       ConnectionStage::not_configured,
       "The working folder the entry names (cwd) cannot be used: /nonexistent: No such file or directory (os error 2) "
       "(" +
           (setup.home / ".cursor/mcp.json").string() + ")"},
  };
  for (const StartCase& test : cases) {
    SCOPED_TRACE(test.name);
    write_text(setup.home / ".cursor/mcp.json", cursor_file(test.entry).dump());
    const ConnectionReport report = run_test(setup, "cursor", setup.settings());
    const auto* failure = std::get_if<ConnectionFailure>(&report);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(stage_name(failure->stage), stage_name(test.stage));
    EXPECT_EQ(failure->error, test.error);
  }
}

TEST(McpConnection, AnEntryThatStartsNothingIsNotConfigured) {
  struct NotConfigured {
    const char* name;
    std::optional<std::string> file;
    std::string error;
  };
  StandInHome setup;
  const std::string path = (setup.home / ".cursor/mcp.json").string();
  const std::vector<NotConfigured> cases = {
      {"no file", std::nullopt, "Config file " + path + " does not exist"},
      {"other servers only", R"({"mcpServers": {"other": {"command": "x"}}})",
       "Config file " + path + " holds no \"vorn\" server"},
      {"a server at a URL", R"({"mcpServers": {"vorn": {"url": "https://x.test/mcp"}}})",
       "The vorn entry names a server at a URL, not a command the panel can start (" + path + ")"},
      {"arguments that are not a list", R"({"mcpServers": {"vorn": {"command": "vornmcp", "args": "mcp"}}})",
       "The vorn entry has \"args\" that is not a list (" + path + ")"},
      {"a file that does not parse", R"({"mcpServers": {"vorn": )",
       "Config file " + path +
           " is not valid JSON or JSONC: line 1, column 25: the text ends where a value should follow"},
      {"a working folder that is a file",
       R"({"mcpServers": {"vorn": {"command": "/bin/true", "cwd": "/etc/hostname"}}})",
       "The working folder the entry names (cwd) cannot be used: /etc/hostname: Not a directory (os error 20) (" +
           path + ")"},
  };
  for (const NotConfigured& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove(path);
    if (test.file) write_text(path, *test.file);
    const ConnectionReport report = run_test(setup, "cursor", setup.settings());
    const auto* failure = std::get_if<ConnectionFailure>(&report);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->stage, ConnectionStage::not_configured);
    EXPECT_EQ(failure->error, test.error);
  }
  EXPECT_EQ(test_mcp_connection(setup.homes(), Platform::linux, "Cursor", setup.settings()).error().text,
            "Unknown editor");
}

// Each client's own shape of the entry is what starts the server: its command, arguments and
// environment (the version the stand-in reports comes from there).
TEST(McpConnection, ReadsTheEntryInEachClientsOwnShape) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"codex",
       "[mcp_servers.vorn]\ncommand = \"vornmcp\"\nargs = [\"mcp\"]\n\n[mcp_servers.vorn.env]\n"
       "STANDIN_VERSION = \"9.9.9-test\"\n"},
      {"opencode", R"({"mcp": {"vorn": {"type": "local", "command": ["vornmcp", "mcp"],
                       "environment": {"STANDIN_VERSION": "9.9.9-test"}}}})"},
      {"goose",
       "extensions:\n  vorn:\n    cmd: vornmcp\n    args: [mcp]\n    envs:\n      STANDIN_VERSION: 9.9.9-test\n"},
      {"continue",
       "mcpServers:\n  - name: vorn\n    command: vornmcp\n    args:\n      - mcp\n    env:\n"
       "      STANDIN_VERSION: \"9.9.9-test\"\n"},
      {"zed", R"({"context_servers": {"vorn": {"command": {"path": "vornmcp", "args": ["mcp"],
                  "env": {"STANDIN_VERSION": "9.9.9-test"}}}}})"},
      // Rows found by a folder of their own: the file of that build is the one read.
      {"kilo-code", R"({"mcp": {"vorn": {"type": "local", "command": ["vornmcp", "mcp"],
                       "environment": {"STANDIN_VERSION": "9.9.9-test"}}}})"},
      {"vscode-flatpak", R"({"servers": {"vorn": {"type": "stdio", "command": "vornmcp", "args": ["mcp"],
                             "env": {"STANDIN_VERSION": "9.9.9-test"}}}})"},
      {"roo-code-vscodium", R"({"mcpServers": {"vorn": {"command": "vornmcp", "args": ["mcp"],
                                "env": {"STANDIN_VERSION": "9.9.9-test"}}}})"},
      {"devin-desktop", R"({"mcpServers": {"vorn": {"command": "vornmcp", "args": ["mcp"],
                            "env": {"STANDIN_VERSION": "9.9.9-test"}}}})"},
  };
  for (const auto& [id, contents] : cases) {
    SCOPED_TRACE(id);
    StandInHome setup;
    write_text(find_client(id)->locate(setup.homes(), Platform::linux)->config_file, contents);
    const ConnectionReport report = run_test(setup, id, setup.settings());
    const auto* success = std::get_if<ConnectionSuccess>(&report);
    ASSERT_NE(success, nullptr) << std::get<ConnectionFailure>(report).error;
    EXPECT_EQ(success->server_version, "9.9.9-test");
  }
}

PathQuestion answers(std::optional<std::string> path) {
  return [path = std::move(path)](std::chrono::milliseconds) { return path; };
}

// A client started from the desktop searches the session's PATH, one started in a terminal the
// login shell's; either falls back to the panel's own, and an entry's own PATH wins over all.
TEST(McpConnection, LooksTheCommandUpInThePathOfTheEnvironmentTheClientGets) {
  StandInHome setup;
  const std::string with_tool = setup.bin.string() + ":/usr/bin:/bin";
  struct PathCase {
    const char* id;
    std::optional<std::string> session;
    std::optional<std::string> login;
    // The PATH searched when the command is not found there; empty when the server answers.
    std::string missing_in;
  };
  const PathCase cases[] = {
      {"cursor", with_tool, "/usr/bin:/bin", ""},
      {"cursor", "/usr/bin:/bin", with_tool, "a client started from the desktop gets: /usr/bin:/bin"},
      {"claude", "/usr/bin:/bin", with_tool, "a client started from the desktop gets: /usr/bin:/bin"},
      {"goose", std::nullopt, with_tool, "a client started from the desktop gets: /nonexistent"},
      {"claude-code", "/usr/bin:/bin", with_tool, ""},
      {"claude-code", with_tool, "/usr/bin:/bin", "a client started from a login shell gets: /usr/bin:/bin"},
      {"codex", with_tool, std::nullopt, "a client started from a login shell gets: /nonexistent"},
  };
  for (const PathCase& test : cases) {
    SCOPED_TRACE(std::string(test.id) + " " + test.session.value_or("-") + " " + test.login.value_or("-"));
    write_text(find_client(test.id)->locate(setup.homes(), Platform::linux)->config_file,
               test.id == std::string_view("goose")
                   ? "extensions:\n  vorn:\n    name: vorn\n    type: stdio\n    cmd: vornmcp\n    args: [mcp]\n"
                     "    enabled: true\n    envs:\n      STANDIN_VERSION: 9.9.9-test\n"
               : test.id == std::string_view("codex") ? "[mcp_servers.vorn]\ncommand = \"vornmcp\"\nargs = [\"mcp\"]\n"
                                                      : cursor_file(stand_in_entry(setup, json::object())).dump());
    // The panel's own PATH finds neither the stand-in nor python3.
    ConnectionTestSettings settings = setup.settings();
    settings.environment[1] = "PATH=/nonexistent";
    settings.session_path = answers(test.session);
    settings.login_path = answers(test.login);
    const ConnectionReport report = run_test(setup, test.id, settings);
    if (test.missing_in.empty()) {
      EXPECT_TRUE(std::holds_alternative<ConnectionSuccess>(report)) << std::get<ConnectionFailure>(report).error;
    } else {
      ASSERT_TRUE(std::holds_alternative<ConnectionFailure>(report));
      EXPECT_EQ(std::get<ConnectionFailure>(report).error, "vornmcp was not found in the PATH " + test.missing_in);
    }
  }

  // A PATH of the entry's own wins over both.
  write_text(setup.home / ".cursor/mcp.json", cursor_file(stand_in_entry(setup, {{"PATH", with_tool}})).dump());
  ConnectionTestSettings settings = setup.settings();
  settings.environment[1] = "PATH=/nonexistent";
  settings.session_path = answers("/usr/bin:/bin");
  settings.login_path = answers("/usr/bin:/bin");
  EXPECT_TRUE(std::holds_alternative<ConnectionSuccess>(run_test(setup, "cursor", settings)));
}

// Where the client's PATH lacks the tool but the panel knows where it is, the answer names that
// place; written into the entry, the same client then starts the server and reads as configured.
TEST(McpConnection, OffersTheToolsAbsolutePathWhereTheClientsPathLacksIt) {
  StandInHome setup;
  const fs::path installed = setup.home / ".vorn/bin/vornmcp";
  fs::create_directories(installed.parent_path());
  fs::copy_file(stand_in, installed);
  fs::permissions(installed, fs::perms::owner_all);
  struct OfferCase {
    const char* what;
    const char* id;
    std::optional<std::string> login;
    bool installed_known;
    std::string offered;
  };
  const OfferCase cases[] = {
      {"desktop client, tool in the login PATH", "cursor", setup.bin.string() + ":/usr/bin", true,
       (setup.bin / "vornmcp").string()},
      {"desktop client, tool only in ~/.vorn/bin", "cursor", "/usr/bin:/bin", true, installed.string()},
      {"terminal client, tool only in ~/.vorn/bin", "claude-code", "/usr/bin:/bin", true, installed.string()},
      {"tool nowhere the panel knows", "cursor", "/usr/bin:/bin", false, ""},
  };
  for (const OfferCase& test : cases) {
    SCOPED_TRACE(test.what);
    const fs::path file = find_client(test.id)->locate(setup.homes(), Platform::linux)->config_file;
    fs::remove(file);
    ASSERT_TRUE(configure_editor(setup.homes(), Platform::linux, test.id));
    ConnectionTestSettings settings = setup.settings();
    settings.session_path = answers("/usr/bin:/bin");
    settings.login_path = answers(test.login);
    settings.installed_tool = test.installed_known ? installed : fs::path();
    const ConnectionReport report = run_test(setup, test.id, settings);
    ASSERT_TRUE(std::holds_alternative<ConnectionFailure>(report));
    const auto& failure = std::get<ConnectionFailure>(report);
    EXPECT_EQ(failure.stage, ConnectionStage::not_found);
    EXPECT_EQ(failure.known_program, test.offered);
    if (test.offered.empty()) continue;

    auto written = configure_editor_with_absolute_path(setup.homes(), Platform::linux, test.id,
                                                       [&](std::string_view command) -> std::optional<fs::path> {
                                                         EXPECT_EQ(command, "vornmcp");
                                                         return fs::path(test.offered);
                                                       });
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_EQ(*written,
              "✅ " + find_client(test.id)->name + " 配置已写入 " + file.string() + "（命令：" + test.offered + "）");
    EXPECT_EQ(json::parse(read_text(file))["mcpServers"]["vorn"]["command"], test.offered);
    const auto report_after = run_test(setup, test.id, settings);
    EXPECT_TRUE(std::holds_alternative<ConnectionSuccess>(report_after))
        << std::get<ConnectionFailure>(report_after).error;
    const auto records = detect_editors(setup.homes(), Platform::linux);
    const auto record = std::ranges::find(records, std::string(test.id), &ClientRecord::id);
    ASSERT_NE(record, records.end());
    EXPECT_EQ(record->state, ClientState::configured);
  }
}

// A server script in the home's bin folder.
fs::path server_script(const StandInHome& setup, std::string_view name, std::string_view body) {
  fs::path script = setup.bin / name;
  write_text(script, "#!/bin/sh\n" + std::string(body) + "\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

struct ServerCase {
  const char* what;
  const char* body;
  ConnectionStage stage;
  std::string error;
};

TEST(McpConnection, ServersThatFloodOrLeaveProcessesBehindAreBoundedAndEnded) {
  const std::vector<ServerCase> cases = {
      // Ended, but what it left in a session of its own keeps its output open: the test does not
      // wait for that, and ends it too.
      {"setsid grandchild", "setsid sleep 300 &\nexit 0", ConnectionStage::initialize,
       "The server ended before it answered initialize (exit status 0)"},
      {"setsid grandchild of a running server", "setsid sleep 300 &\nsleep 1\nprintf 'not json\\n'",
       ConnectionStage::initialize,
       "The server printed something other than a JSON-RPC message on its standard output: \"not json\""},
      {"one deep line", "head -c 4000000 /dev/zero | tr '\\0' '['; echo; sleep 300", ConnectionStage::initialize,
       "The server wrote a message nested deeper than 64 levels; that is no MCP message"},
      {"notifications without end",
       "pad=$(head -c 1000000 /dev/zero | tr '\\0' x)\nwhile :; do printf "
       "'{\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\",\"params\":{\"data\":\"%s\"}}\\n' \"$pad\"; done",
       ConnectionStage::initialize,
       "The server wrote more than " + std::to_string(connection_test_max_output_bytes) +
           " bytes before it answered initialize and was stopped"},
  };
  for (const ServerCase& test : cases) {
    SCOPED_TRACE(test.what);
    StandInHome setup;
    write_text(setup.home / ".cursor/mcp.json",
               cursor_file({{"command", server_script(setup, "server", test.body).string()}}).dump());
    // A limit far past what any case needs: what ends each one is the bound it meets, however slow
    // the build. In a child with a bound on memory: a reader without one fails here instead of swapping.
    ConnectionTestSettings settings = setup.settings();
    settings.time_limit = 50s;
    const std::string answer = testing::run_in_child(
        [&] {
          auto report = test_mcp_connection(setup.homes(), Platform::linux, "cursor", settings);
          if (!report) return report.error().text;
          if (const auto* failure = std::get_if<ConnectionFailure>(&report.value())) {
            return std::string(stage_name(failure->stage)) + ": " + failure->error;
          }
          return std::string("answered");
        },
        60s, std::size_t{1} << 30);
    EXPECT_EQ(answer, std::string(stage_name(test.stage)) + ": " + test.error);
    EXPECT_EQ(setup.processes_left(), std::vector<std::string>{});
  }
}

// The terminal entry's test, ended from outside while the server runs.
TEST(McpConnection, AServerOutlivesNoWayOfEndingTheTerminalCallThatTestsIt) {
  struct EndCase {
    int signal;
    const char* body;
  };
  const EndCase cases[] = {
      {SIGTERM, "sleep 300 &\nsleep 300"},
      {SIGINT, "sleep 300 &\nsleep 300"},
      {SIGHUP, "sleep 300 &\nsleep 300"},
      // Nothing can run in a killed panel: the server itself goes with it.
      {SIGKILL, "exec sleep 300"},
  };
  for (const EndCase& test : cases) {
    SCOPED_TRACE(strsignal(test.signal));
    StandInHome setup;
    const fs::path script = server_script(setup, "server", test.body);
    const std::string mark = setup.mark.substr(setup.mark.find('=') + 1);
    write_text(
        setup.home / ".cursor/mcp.json",
        cursor_file({{"command", script.string()}, {"env", {{"PATH", "/usr/bin:/bin"}, {"VORNMCP_TEST_MARK", mark}}}})
            .dump());
    const std::string home = "HOME=" + setup.home.path().string();
    const char* argv[] = {VORNMCP_PANEL_EXE, "test_mcp_connection", R"({"editorId":"cursor"})", nullptr};
    const char* environment[] = {home.c_str(), "PATH=/usr/bin:/bin", nullptr};
    const pid_t panel = ::fork();
    ASSERT_GE(panel, 0);
    if (panel == 0) {
      ::execve(argv[0], const_cast<char**>(argv), const_cast<char**>(environment));
      ::_exit(127);
    }
    for (int tries = 0; setup.marked_processes().size() < (test.signal == SIGKILL ? 1u : 2u) && tries < 500; ++tries) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(setup.marked_processes().empty()) << "the server never started";
    ::kill(panel, test.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(panel, &status, 0), panel);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == test.signal) << status;
    EXPECT_EQ(setup.processes_left(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vornmcp
