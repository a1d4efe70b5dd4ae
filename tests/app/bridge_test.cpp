#include "app/bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

using namespace std::literals;

namespace vornmcp {
namespace {

struct Fixture {
  AppContext context{"/nonexistent-home", "/nonexistent-exe"};
  TaskRunner runner;
  std::atomic<int> runs{0};
  Bridge bridge{context, runner, commands()};

  std::vector<Command> commands() {
    return {
        {"get_status", std::nullopt, [this](AppContext&, const std::string&) -> CommandResult {
           ++runs;
           return json{{"running", false}};
         }},
        {"save_login", "key", [this](AppContext&, const std::string& key) -> CommandResult {
           ++runs;
           if (key == "bad") return std::unexpected(std::string("cannot save"));
           return json(key);
         }},
        {"configure_editor", "editorId", [this](AppContext&, const std::string& id) -> CommandResult {
           ++runs;
           return json(id);
         }},
    };
  }

  // Dispatches and waits for the one answer; a rejected call comes back as its message.
  std::expected<CommandResult, std::string> call(std::string_view name, const json& arguments) {
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto future = answer->get_future();
    auto accepted = bridge.dispatch(name, arguments, [answer](CommandResult result) { answer->set_value(std::move(result)); });
    if (!accepted) return std::unexpected(accepted.error());
    return future.get();
  }
};

TEST(Bridge, RejectsNamesThatAreNotExactlyACommand) {
  Fixture fixture;
  for (std::string_view name : {"GET_STATUS"sv, "get_status "sv, " get_status"sv, "get_statu"sv, "get_status\0"sv, ""sv}) {
    auto result = fixture.call(name, json::object());
    ASSERT_FALSE(result) << "name: [" << name << "]";
    EXPECT_NE(result.error().find("not found"), std::string::npos) << result.error();
    EXPECT_NE(result.error().find(std::string(name)), std::string::npos) << result.error();
  }
  EXPECT_EQ(fixture.runs, 0);
}

TEST(Bridge, RejectsAMissingOrNonStringArgumentWithoutRunningTheCommand) {
  Fixture fixture;
  struct Case {
    std::string_view command;
    json arguments;
    std::string_view key;
  };
  const Case cases[] = {
      {"save_login", json::object(), "key"},
      {"save_login", json{{"key", 42}}, "key"},
      {"save_login", json{{"key", nullptr}}, "key"},
      {"save_login", json{{"Key", "abc"}}, "key"},
      {"save_login", json::array(), "key"},
      {"configure_editor", json{{"editor_id", "cursor"}}, "editorId"},
  };
  for (const Case& c : cases) {
    auto result = fixture.call(c.command, c.arguments);
    ASSERT_FALSE(result) << c.arguments.dump();
    EXPECT_NE(result.error().find(std::string(c.key)), std::string::npos) << result.error();
    EXPECT_NE(result.error().find(std::string(c.command)), std::string::npos) << result.error();
  }
  EXPECT_EQ(fixture.runs, 0);
}

TEST(Bridge, PassesTheArgumentAndTheCommandsAnswerOrErrorThrough) {
  Fixture fixture;
  auto saved = fixture.call("save_login", json{{"key", "abc"}, {"extra", 1}});
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ(**saved, json("abc"));

  auto failed = fixture.call("save_login", json{{"key", "bad"}});
  ASSERT_TRUE(failed);
  ASSERT_FALSE(*failed);
  EXPECT_EQ(failed->error(), "cannot save");

  auto status = fixture.call("get_status", json::object());
  ASSERT_TRUE(status && *status);
  EXPECT_EQ(**status, (json{{"running", false}}));
}

TEST(Bridge, RunsCommandsOffTheCallingThreadSoALongOneHoldsUpNoOther) {
  AppContext context{"", ""};
  TaskRunner runner;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Bridge bridge(context, runner,
                {{"install_skill", std::nullopt,
                  [released](AppContext&, const std::string&) -> CommandResult {
                    released.wait();
                    return json("done");
                  }},
                 {"get_status", std::nullopt, [](AppContext&, const std::string&) -> CommandResult {
                    return json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
                  }}});

  std::promise<CommandResult> slow;
  ASSERT_TRUE(bridge.dispatch("install_skill", json::object(), [&](CommandResult r) { slow.set_value(std::move(r)); }));
  // While the slow command waits, quick ones keep being answered, each on a worker.
  for (int i = 0; i < 20; ++i) {
    std::promise<CommandResult> quick;
    ASSERT_TRUE(bridge.dispatch("get_status", json::object(), [&](CommandResult r) { quick.set_value(std::move(r)); }));
    CommandResult answer = quick.get_future().get();
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->get<std::size_t>(), std::hash<std::thread::id>{}(std::this_thread::get_id()));
  }
  release.set_value();
  EXPECT_EQ(*slow.get_future().get(), json("done"));
}

TEST(Bridge, TheRealTableHoldsOnlyKnownCommandNames) {
  AppContext context{"", ""};
  TaskRunner runner;
  Bridge bridge(context, runner);
  const std::set<std::string_view> known = {"get_status",    "save_login",   "logout",          "check_cli",
                                            "install_cli",   "install_skill", "setup_autostart", "check_docker",
                                            "detect_editors", "configure_editor", "get_log_content"};
  std::set<std::string_view> seen;
  for (std::string_view name : bridge.command_names()) {
    EXPECT_TRUE(known.contains(name)) << name;
    EXPECT_TRUE(seen.insert(name).second) << "listed twice: " << name;
  }
}

}  // namespace
}  // namespace vornmcp
