#include "app/run.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/bridge.hpp"
#include "app/page_services.hpp"
#include "app/service_status_listener.hpp"
#include "app/task_runner.hpp"
#include "app/tray_menu.hpp"
#include "platform/child_group_guard.hpp"
#include "platform/executable.hpp"
#include "platform/files.hpp"
#include "platform/home.hpp"
#include "platform/name_hash.hpp"
#include "platform/private_files.hpp"
#include "platform/thread_with_stack.hpp"
#include "platform/xdg_folders.hpp"
#include "service/supervisor.hpp"

namespace vornmcp {
namespace {

constexpr int fatal_status = 101;

// Ends the process without running destructors: a worker may still be inside an abandoned
// download, and nothing of the program's own is to run at exit.
[[noreturn]] void end_process(int status) {
  end_guarded_child_groups();
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << "[desktop] " << message << std::endl;
  end_process(fatal_status);
}

std::expected<std::filesystem::path, std::string> place_tray_image(std::string_view bytes,
                                                                   const std::filesystem::path& directory) {
  if (auto made = make_private_folder(directory, ::geteuid()); !made)
    return std::unexpected("cannot create " + made.error());
  auto placed = place_private_file(directory, "tray-" + name_hash(bytes) + ".png", bytes);
  if (!placed) return std::unexpected("cannot write " + placed.error());
  return *placed;
}

}  // namespace

std::filesystem::path tray_image_directory(const std::filesystem::path& home) {
  return panel_runtime_folder("vornmcp-desktop", home, process_environment(), ::geteuid());
}

std::expected<AppStartup, std::string> build_app_startup(EmbeddedAssets assets, const std::filesystem::path& home,
                                                         const std::filesystem::path& executable_dir,
                                                         const std::filesystem::path& image_directory) {
  auto page = unpack_files(assets.page);
  if (!page) return std::unexpected(page.error());
  auto icons = unpack_files(assets.icons);
  if (!icons) return std::unexpected(icons.error());
  auto tray = icons->find(app_manifest().tray.image);
  if (tray == icons->end())
    return std::unexpected("the tray image " + std::string(app_manifest().tray.image) + " is not embedded");
  auto tray_image = place_tray_image(tray->second.body, image_directory);
  if (!tray_image) return std::unexpected(tray_image.error());
  return AppStartup{std::make_unique<AppContext>(home, executable_dir), std::move(*page), std::move(*icons),
                    std::move(*tray_image)};
}

void run(const ShellFactory& make_shell, EmbeddedAssets assets) {
  std::expected<AppStartup, std::string> startup = std::unexpected(std::string("not built"));
  auto builder = ThreadWithStack::start(context_thread_stack_bytes, "gen-app-context", [&startup, assets] {
    // Without its own folder the panel runs on; only the service and the page's tool calls are lost.
    std::filesystem::path executable_dir;
    if (auto executable = executable_path()) {
      executable_dir = executable->parent_path();
    } else {
      std::cerr << "[desktop] cannot find the panel's own executable: " << executable.error() << std::endl;
    }
    const std::filesystem::path home = home_directory();
    startup = build_app_startup(assets, home, executable_dir, tray_image_directory(home));
  });
  if (!builder) fatal("unable to create thread with 8MiB stack: " + builder.error());

  // Connecting to the display takes a quarter of a second; the context is built meanwhile.
  auto shell = make_shell();
  builder->join();
  if (!startup) fatal("the generated application context failed during creation: " + startup.error());
  if (!shell) fatal("running the application failed: " + shell.error());

  // These live until the process ends; end_process() skips their destructors on purpose.
  AppContext& context = *startup->context;
  TaskRunner runner;
  PageServices page(panel_page_services_setup(context));
  Bridge bridge(context, runner, &page, panel_call_table());

  ShellStart start{
      .manifest = app_manifest(),
      .page = startup->page,
      .icons = startup->icons,
      .tray_image = startup->tray_image,
      .bridge = bridge,
      .setup = [&runner, &context](Shell& running) -> std::expected<void, std::string> {
        auto menu = running.set_tray_menu(tray_menu_entries(),
                                          [&running](std::string_view id) { handle_tray_menu(running, id); });
        if (!menu) return std::unexpected("the setup step failed: " + menu.error());
        // The main window lives as long as the shell; a delivery after it closed reaches no page.
        if (ShellWindow* window = running.window(app_manifest().window.label)) {
          context.service_status_listener.set(
              [window](const json& record) { window->deliver(service_status_channel, record); });
        }
        context.service_watch.set_notify([&running, &runner, &context](const DesktopNotice& notice) {
          running.notify(notice, [&runner, &context] { runner.post([&context] { restart_from_notice(context); }); });
        });
        runner.post([&context] {
          start_bundled_service(context.executable_dir, context.home, context.service,
                                [&context] { on_service_end(context); });
        });
        return {};
      },
  };
  auto status = (*shell)->run(start);
  // The page's children end with the panel; the service does not.
  page.children.stop();
  page.log_watch.stop();
  if (!status) fatal("setting up the application failed: " + status.error());
  end_process(*status);
}

}  // namespace vornmcp
