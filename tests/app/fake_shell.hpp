#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.hpp"

namespace vornmcp::testing {

// A main window held in plain fields, recording what it was asked to do and what reached its page.
class FakeWindow final : public ShellWindow {
 public:
  std::string window_title = "Vornmcp";
  PhysicalSize inner{860, 600};
  PhysicalSize outer{860, 637};
  PhysicalPosition inner_at{530, 277};
  PhysicalPosition outer_at{530, 240};
  double scale = 1.0;
  std::optional<Theme> desktop_theme;
  std::set<WindowState> states{WindowState::closable,    WindowState::decorated,   WindowState::enabled,
                               WindowState::maximizable, WindowState::minimizable, WindowState::resizable,
                               WindowState::visible};
  std::vector<Monitor> screens;
  std::expected<PhysicalPosition, std::string> cursor = PhysicalPosition{10, 20};
  PhysicalPosition webview_at{0, 0};

  std::vector<std::string> calls;
  int maximize_toggles = 0;

  void show() override { calls.push_back("show"); }
  void focus() override { calls.push_back("focus"); }
  std::string title() override { return window_title; }
  PhysicalSize inner_size() override { return inner; }
  PhysicalSize outer_size() override { return outer; }
  PhysicalPosition inner_position() override { return inner_at; }
  PhysicalPosition outer_position() override { return outer_at; }
  double scale_factor() override { return scale; }
  std::optional<Theme> theme() override { return desktop_theme; }
  bool has_state(WindowState state) override { return states.contains(state); }
  void toggle_maximized() override { ++maximize_toggles; }
  std::vector<Monitor> monitors() override { return screens; }
  std::expected<PhysicalPosition, std::string> cursor_position() override { return cursor; }
  PhysicalPosition webview_position() override { return webview_at; }
  PhysicalSize webview_size() override { return inner; }

  void deliver(std::string_view channel, const nlohmann::ordered_json& message) override {
    std::lock_guard guard(mutex_);
    delivered_[std::string(channel)].push_back(message);
    arrived_.notify_all();
  }

  // The messages on `channel` so far.
  std::vector<nlohmann::ordered_json> messages(const std::string& channel) {
    std::lock_guard guard(mutex_);
    return delivered_[channel];
  }

  // Waits (up to a generous limit, for slow sanitised builds) until a message on `channel`
  // satisfies `done`; answers every message so far.
  template <typename Done>
  std::vector<nlohmann::ordered_json> wait_for(const std::string& channel, Done done) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const auto& message : delivered_[channel]) {
        if (done(message)) return true;
      }
      return false;
    });
    return delivered_[channel];
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, std::vector<nlohmann::ordered_json>> delivered_;
};

// A shell without a display: records what the program asks of it. Nothing is opened, ended or
// restarted for real.
class FakeShell final : public Shell {
 public:
  std::function<std::expected<int, std::string>(FakeShell&, const ShellStart&)> on_run =
      [](FakeShell&, const ShellStart&) -> std::expected<int, std::string> { return 0; };
  bool has_main_window = true;
  FakeWindow main_window;
  std::vector<int> exits;
  std::vector<std::string> menu;
  std::function<void(std::string_view)> on_select;
  std::vector<std::string> opened;
  int restarts = 0;
  std::expected<void, std::string> restart_answer;

  std::expected<int, std::string> run(const ShellStart& start) override { return on_run(*this, start); }
  ShellWindow* window(std::string_view label) override {
    return has_main_window && label == "main" ? &main_window : nullptr;
  }
  std::expected<void, std::string> set_tray_menu(std::span<const TrayMenuEntry> entries,
                                                 std::function<void(std::string_view)> select) override {
    for (const TrayMenuEntry& entry : entries) menu.push_back(std::string(entry.id) + "=" + std::string(entry.text));
    on_select = std::move(select);
    return {};
  }
  std::string engine_version() override { return "WebKitGTK 2.50.1"; }
  std::expected<void, std::string> open_uri(std::string_view uri) override {
    opened.emplace_back(uri);
    return {};
  }
  void exit(int status) override { exits.push_back(status); }
  void notify(const DesktopNotice& notice, std::function<void()> on_action) override {
    std::lock_guard guard(notices_mutex);
    notices.push_back(notice.title + "|" + notice.body + "|" + notice.action_text);
    notice_actions.push_back(std::move(on_action));
  }
  // "title|body|action" of every notice, and what choosing each one's action does.
  std::mutex notices_mutex;
  std::vector<std::string> notices;
  std::vector<std::function<void()>> notice_actions;
  std::expected<void, std::string> restart() override {
    ++restarts;
    return restart_answer;
  }
  // What the folder chooser answers (nothing: the user cancelled), and the titles it was shown with.
  std::optional<std::filesystem::path> chosen_folder;
  std::vector<std::string> chooser_titles;
  std::optional<std::filesystem::path> choose_folder(ShellWindow&, std::string_view title) override {
    chooser_titles.emplace_back(title);
    return chosen_folder;
  }
};

}  // namespace vornmcp::testing
