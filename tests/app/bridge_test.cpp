#include "app/bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "app/app_context.hpp"
#include "support/temp_dir.hpp"

using namespace std::literals;

namespace vornmcp {
namespace {

std::atomic<int> runs{0};

std::expected<Job, std::string> status_call(const CallSite&, const Arguments&) {
  return Job([]() -> CallResult {
    ++runs;
    return json{{"running", false}};
  });
}

std::expected<Job, std::string> save_call(const CallSite&, const Arguments& arguments) {
  auto key = arguments.string("key");
  if (!key) return std::unexpected(key.error());
  return Job([key = *key]() -> CallResult {
    ++runs;
    if (key == "bad") return std::unexpected(std::string("cannot save"));
    if (key == "cancel") return std::unexpected(Error{ErrorKind::cancelled, "已取消"});
    return json(key);
  });
}

std::expected<Job, std::string> configure_call(const CallSite&, const Arguments& arguments) {
  auto id = arguments.string("editorId");
  if (!id) return std::unexpected(id.error());
  return Job([id = *id]() -> CallResult {
    ++runs;
    return json(id);
  });
}

std::expected<Job, std::string> thrower_call(const CallSite&, const Arguments&) {
  return Job([]() -> CallResult { throw std::runtime_error("went wrong"); });
}

struct Fixture {
  Fixture() { runs = 0; }
  AppContext context{"/nonexistent-home", "/nonexistent-exe"};
  TaskRunner runner;
  Bridge bridge{context,
                runner,
                nullptr,
                {{"get_status", Access::anyone, Runs::on_worker, status_call},
                 {"save_login", Access::anyone, Runs::on_worker, save_call},
                 {"configure_editor", Access::anyone, Runs::on_worker, configure_call},
                 {"explode", Access::anyone, Runs::on_worker, thrower_call}}};

  // Calls and waits for the one answer.
  Answer call(std::string_view name, const json& arguments) {
    std::promise<Answer> answer;
    bridge.call(name, arguments, Caller{}, [&answer](Answer settled) { answer.set_value(std::move(settled)); });
    return answer.get_future().get();
  }
};

TEST(Bridge, RejectsNamesThatAreNotExactlyACommand) {
  Fixture fixture;
  for (std::string_view name :
       {"GET_STATUS"sv, "get_status "sv, " get_status"sv, "get_statu"sv, "get_status\0"sv, ""sv}) {
    const Answer answer = fixture.call(name, json::object());
    ASSERT_EQ(answer.kind, Answer::Kind::refused) << "name: [" << name << "]";
    EXPECT_EQ(answer.text, "command " + std::string(name) + " not found");
  }
  EXPECT_EQ(runs, 0);
}

TEST(Bridge, RejectsAMissingOrNonStringArgumentWithoutRunningTheCommand) {
  Fixture fixture;
  struct Case {
    std::string_view command;
    json arguments;
    std::string_view key;
  };
  const Case cases[] = {
      {"save_login", json::object(), "key"},         {"save_login", json{{"key", 42}}, "key"},
      {"save_login", json{{"key", nullptr}}, "key"}, {"save_login", json{{"Key", "abc"}}, "key"},
      {"save_login", json::array(), "key"},          {"configure_editor", json{{"editor_id", "cursor"}}, "editorId"},
  };
  for (const Case& c : cases) {
    const Answer answer = fixture.call(c.command, c.arguments);
    ASSERT_EQ(answer.kind, Answer::Kind::refused) << c.arguments.dump();
    EXPECT_EQ(answer.text, "invalid arguments for command " + std::string(c.command) + ": missing string argument " +
                               std::string(c.key));
  }
  EXPECT_EQ(runs, 0);
}

TEST(Bridge, PassesTheArgumentAndTheCommandsAnswerOrErrorThrough) {
  Fixture fixture;
  const Answer saved = fixture.call("save_login", json{{"key", "abc"}, {"extra", 1}});
  ASSERT_EQ(saved.kind, Answer::Kind::value);
  EXPECT_EQ(saved.value, json("abc"));
  EXPECT_EQ(saved.envelope(), R"({"ok":"abc"})");

  const Answer failed = fixture.call("save_login", json{{"key", "bad"}});
  ASSERT_EQ(failed.kind, Answer::Kind::error);
  EXPECT_EQ(failed.text, "cannot save");
  EXPECT_EQ(failed.envelope(), R"({"err":"cannot save","kind":"io"})");

  // The kind travels beside the text, so the page acts on it and not on the words.
  const Answer cancelled = fixture.call("save_login", json{{"key", "cancel"}});
  EXPECT_EQ(cancelled.envelope(), R"({"err":"已取消","kind":"cancelled"})");
  EXPECT_EQ(fixture.call("get_statuS", json::object()).envelope(),
            R"({"err":"command get_statuS not found","kind":"refused"})");

  const Answer thrown = fixture.call("explode", json::object());
  ASSERT_EQ(thrown.kind, Answer::Kind::error);
  EXPECT_EQ(thrown.text, "went wrong");

  const Answer status = fixture.call("get_status", json::object());
  ASSERT_EQ(status.kind, Answer::Kind::value);
  EXPECT_EQ(status.value, (json{{"running", false}}));
}

std::promise<void>* release_slow = nullptr;

std::expected<Job, std::string> slow_call(const CallSite&, const Arguments&) {
  return Job([released = release_slow->get_future().share()]() -> CallResult {
    released.wait();
    return json("done");
  });
}

std::expected<Job, std::string> thread_call(const CallSite&, const Arguments&) {
  return Job([]() -> CallResult { return json(std::hash<std::thread::id>{}(std::this_thread::get_id())); });
}

TEST(Bridge, RunsCommandsOffTheCallingThreadSoALongOneHoldsUpNoOther) {
  AppContext context{"", ""};
  TaskRunner runner;
  std::promise<void> release;
  release_slow = &release;
  Bridge bridge(context, runner, nullptr,
                {{"install_skill", Access::anyone, Runs::on_worker, slow_call},
                 {"get_status", Access::anyone, Runs::on_worker, thread_call}});

  std::promise<Answer> slow;
  bridge.call("install_skill", json::object(), Caller{}, [&](Answer a) { slow.set_value(std::move(a)); });
  // While the slow command waits, quick ones keep being answered, each on a worker.
  for (int i = 0; i < 20; ++i) {
    std::promise<Answer> quick;
    bridge.call("get_status", json::object(), Caller{}, [&](Answer a) { quick.set_value(std::move(a)); });
    const Answer answer = quick.get_future().get();
    ASSERT_EQ(answer.kind, Answer::Kind::value);
    EXPECT_NE(answer.value.get<std::size_t>(), std::hash<std::thread::id>{}(std::this_thread::get_id()));
  }
  release.set_value();
  EXPECT_EQ(slow.get_future().get().value, json("done"));
}

// Connection tests whose server waits for a file hold their workers; the status must not wait for them.
TEST(Bridge, StatusIsAnsweredWhileSlowCallsHoldTheWorkersTheyMay) {
  testing::TempDir home;
  const std::filesystem::path server = home / "server";
  testing::write_text(server, "#!/bin/sh\nwhile [ ! -e " + (home / "release").string() + " ]; do sleep 0.05; done\n");
  std::filesystem::permissions(server, std::filesystem::perms::owner_all);
  testing::write_text(
      home / ".cursor/mcp.json",
      json{{"mcpServers", {{"vorn", {{"command", server.string()}, {"env", {{"PATH", "/usr/bin:/bin"}}}}}}}}.dump());
  AppContext context{home.path(), ""};
  TaskRunner runner;
  Bridge bridge(context, runner, nullptr, panel_call_table());

  std::vector<std::promise<Answer>> tests(12);
  for (auto& test : tests) {
    bridge.call("test_mcp_connection", json{{"editorId", "cursor"}}, Caller{},
                [&test](Answer answer) { test.set_value(std::move(answer)); });
  }
  std::vector<std::future<Answer>> pending;
  pending.reserve(tests.size());
  for (auto& test : tests) pending.push_back(test.get_future());
  std::promise<Answer> status;
  bridge.call("get_status", json::object(), Caller{}, [&](Answer answer) { status.set_value(std::move(answer)); });
  auto answered = status.get_future();
  // Generous: it answers in moments, or only once a server is released, which nothing here does.
  ASSERT_EQ(answered.wait_for(20s), std::future_status::ready) << "get_status waited behind the connection tests";
  EXPECT_EQ(answered.get().kind, Answer::Kind::value);
  for (auto& test : pending) EXPECT_NE(test.wait_for(0s), std::future_status::ready);

  testing::write_text(home / "release", "");
  for (auto& test : pending) {
    const Answer answer = test.get();
    ASSERT_EQ(answer.kind, Answer::Kind::value) << answer.text;
    EXPECT_EQ(answer.value.value("error", ""), "The server ended before it answered initialize (exit status 0)");
  }
}

TEST(Bridge, TheRealTableHoldsEachCommandOnceAndNoneOnlyForThePage) {
  AppContext context{"", ""};
  TaskRunner runner;
  Bridge bridge(context, runner, nullptr, panel_call_table());
  const std::set<std::string_view> known = {
      "get_status",         "save_login",      "logout",          "check_cli",           "install_cli",
      "install_skill",      "cancel_install",  "setup_autostart", "check_docker",        "detect_editors",
      "configure_editor",   "get_log_content", "start_service",   "stop_service",        "restart_service",
      "unconfigure_editor", "list_backups",    "restore_backup",  "test_mcp_connection", "detect_project_files",
      "recent_projects"};
  std::set<std::string_view> seen;
  for (std::string_view name : bridge.command_names()) {
    EXPECT_TRUE(known.contains(name)) << name;
    EXPECT_TRUE(seen.insert(name).second) << "listed twice: " << name;
  }
  EXPECT_EQ(seen, known);
  std::set<std::string_view> every_name;
  for (const CallEntry& entry : panel_call_table()) {
    EXPECT_TRUE(every_name.insert(entry.name).second) << "in the table twice: " << entry.name;
    if (!entry.name.starts_with("plugin:")) {
      EXPECT_EQ(entry.access, Access::anyone) << entry.name;
    }
  }
}

}  // namespace
}  // namespace vornmcp
