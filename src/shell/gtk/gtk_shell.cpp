#include "shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/files.hpp"
#include "shell/gtk/context_menu.hpp"
#include "shell/gtk/desktop_notifications.hpp"
#include "shell/gtk/folder_chooser.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/gtk_main_window.hpp"
#include "shell/gtk/navigation_policy.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/panel_instance.hpp"
#include "shell/gtk/script_bridge.hpp"
#include "shell/gtk/system_browser.hpp"
#include "shell/gtk/tray_indicator.hpp"
#ifdef VORNMCP_TEST_HOOKS
#include "shell/gtk/test_hook.hpp"
#endif

namespace vornmcp {
namespace {

#ifdef VORNMCP_DEV_SERVER
constexpr bool load_from_dev_server = true;
#else
constexpr bool load_from_dev_server = false;
#endif

void set_window_icon(GtkWindow* window, const PageFiles& icons) {
  auto icon = icons.find("/128x128.png");
  if (icon == icons.end()) return;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  const std::string& bytes = icon->second.body;
  if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader.get()));
  }
}

class GtkShell final : public Shell {
 public:
  GtkShell(std::string_view application_id, std::string_view application_name)
      : instance_(application_id, [this] { bring_forward(); }),
        notifications_(std::string(application_name), std::string(application_id)) {}

  // A later panel hands over to the first and ends before it connects to the display.
  bool is_second_panel() const { return instance_.is_second(); }

  // SIGTERM and SIGINT quit as the tray's quit does, so the page's children are ended on the way out.
  void quit_on_signals() {
    for (int signal : {SIGTERM, SIGINT}) {
      g_unix_signal_add(
          signal,
          +[](gpointer shell) -> gboolean {
            static_cast<GtkShell*>(shell)->exit(0);
            return G_SOURCE_CONTINUE;
          },
          this);
    }
  }

  std::expected<int, std::string> run(const ShellStart& start) override {
    if (instance_.is_second()) {
      std::cerr << "[desktop] " << instance_.second_panel_text() << std::endl;
      instance_.hand_over();
      return 0;
    }
    const Manifest& manifest = start.manifest;
    origins_ = {manifest.page.origin};
    if (load_from_dev_server) origins_.push_back(manifest.page.dev_server_origin);

    WebKitWebContext* web_context = webkit_web_context_get_default();
    register_page_scheme(web_context, manifest.page, start.page);

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content.get()));
    // The page is a static form: drawing it without compositing took a quarter less memory and a
    // third less CPU at start-up in the benchmark, and spares machines without a GPU from
    // compositing through a software GL renderer.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    const WindowManifest& spec = manifest.window;
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, std::string(spec.title).c_str());
    gtk_window_set_default_size(window, spec.width, spec.height);
    GdkGeometry minimum{};
    minimum.min_width = spec.min_width;
    minimum.min_height = spec.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, spec.resizable);
    gtk_window_set_decorated(window, spec.decorated);
    if (spec.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    set_window_icon(window, start.icons);
    // Nothing intercepts the close: the window goes, and with the only window the application.
    g_signal_connect(window, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer shell) { static_cast<GtkShell*>(shell)->window_closed(); }),
                     this);
    connect_navigation_policy(view, window, origins_, manifest.link_rule);
    connect_context_menu(view, window, load_from_dev_server);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    main_window_ = std::make_unique<GtkMainWindow>(window, view, origins_);
    main_label_ = spec.label;
    connect_script_bridge(content.get(), view, start.bridge, origins_, *this, *main_window_, spec.label);
#ifdef VORNMCP_TEST_HOOKS
    install_test_hook(content.get());
#endif

    const std::string page = load_from_dev_server ? std::string(manifest.page.dev_server_origin) + "/"
                                                  : std::string(manifest.page.origin) + std::string(spec.page);
    webkit_web_view_load_uri(view, page.c_str());

    // The manifest's status-bar entry exists before the window shows. It comes after the load has
    // started: the web engine's processes are the long pole of the start-up.
    tray_ = std::make_unique<TrayIndicator>(manifest.identity.package_name, manifest.tray, start.tray_image);

    if (spec.visible) {
      gtk_widget_show_all(GTK_WIDGET(window));
      if (spec.focused) gtk_window_present(window);
    }

    if (auto setup = start.setup(*this); !setup) return std::unexpected(setup.error());
    if (!quit_requested_) {
      loop_running_ = true;
      gtk_main();
      loop_running_ = false;
    }
    end_folder_choosers();
    return status_;
  }

  ShellWindow* window(std::string_view label) override {
    return main_window_ && !window_closed_ && label == main_label_ ? main_window_.get() : nullptr;
  }

  std::expected<void, std::string> set_tray_menu(std::span<const TrayMenuEntry> entries,
                                                 std::function<void(std::string_view id)> on_select) override {
    if (!tray_) return std::unexpected(std::string("there is no tray entry to carry the menu"));
    return tray_->set_menu(entries, std::move(on_select));
  }

  std::string engine_version() override {
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
  }

  std::expected<void, std::string> open_uri(std::string_view uri) override {
    open_in_system_browser(uri, main_window_ && !window_closed_ ? main_window_->gtk_window() : nullptr);
    return {};
  }

  std::expected<void, std::string> restart() override {
    auto command_line = read_file("/proc/self/cmdline");
    if (!command_line) return std::unexpected("cannot read the command line: " + command_line.error());
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < command_line->size();) {
      const std::size_t end = std::min(command_line->find('\0', start), command_line->size());
      arguments.emplace_back(command_line->substr(start, end - start));
      start = end + 1;
    }
    // The new panel takes the same arguments; it runs this very executable.
    if (!arguments.empty()) arguments.erase(arguments.begin());
    // Given up first, so the new panel becomes the first one instead of handing over to this one.
    instance_.release();
    auto started = spawn_child({.program = "/proc/self/exe",
                                .arguments = arguments,
                                .input = ChildStreams::inherited,
                                .output = ChildStreams::inherited,
                                .group = ChildGroup::panel,
                                .working_directory = {}});
    if (!started) {
      instance_.reclaim();
      return std::unexpected("cannot start the panel afresh: " + started.error());
    }
    exit(0);
    return {};
  }

  std::optional<std::filesystem::path> choose_folder(ShellWindow&, std::string_view title) override {
    auto request = std::make_shared<FolderRequest>();
    request->title = std::string(title);
    std::future<std::optional<std::filesystem::path>> answer = request->chosen.get_future();
    {
      const std::lock_guard lock(choosers_mutex_);
      if (loop_over_) return std::nullopt;
      folder_requests_.push_back(request);
    }
    struct Call {
      GtkShell* shell;
      std::shared_ptr<FolderRequest> request;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          auto* call = static_cast<Call*>(data);
          call->shell->show_folder_request(call->request);
          return G_SOURCE_REMOVE;
        },
        new Call{this, request}, +[](gpointer data) { delete static_cast<Call*>(data); });
    return answer.get();
  }

  void notify(const DesktopNotice& notice, std::function<void()> on_action) override {
    notifications_.post(notice.title, notice.body, notice.action_text, std::move(on_action));
  }

  void exit(int status) override {
    status_ = status;
    quit_requested_ = true;
    if (loop_running_) gtk_main_quit();
  }

 private:
  // One page call waiting for the folder chooser; settled exactly once.
  struct FolderRequest {
    std::string title;
    std::promise<std::optional<std::filesystem::path>> chosen;
    std::once_flag settled;
    std::function<void()> close;

    void settle(std::optional<std::filesystem::path> folder) {
      std::call_once(settled, [&] { chosen.set_value(std::move(folder)); });
    }
  };

  // UI thread.
  void show_folder_request(const std::shared_ptr<FolderRequest>& request) {
    if (!main_window_ || window_closed_ || quit_requested_) return request->settle(std::nullopt);
    request->close = show_folder_chooser(
        main_window_->gtk_window(), request->title,
        [this, weak = std::weak_ptr<FolderRequest>(request)](std::optional<std::filesystem::path> folder) {
          auto held = weak.lock();
          if (!held) return;
          held->settle(std::move(folder));
          const std::lock_guard lock(choosers_mutex_);
          std::erase(folder_requests_, held);
        });
  }

  // After the loop: a chooser still open is closed, and a call still waiting hears "nothing".
  void end_folder_choosers() {
    std::vector<std::shared_ptr<FolderRequest>> waiting;
    {
      const std::lock_guard lock(choosers_mutex_);
      loop_over_ = true;
      waiting.swap(folder_requests_);
    }
    for (const auto& request : waiting) {
      if (request->close) request->close();
      request->settle(std::nullopt);
    }
  }

  // A later panel was started: the user wants this one's window.
  void bring_forward() {
    if (!main_window_ || window_closed_) return;
    main_window_->show();
    main_window_->focus();
  }

  void window_closed() {
    // The object stays for deliveries still on their way; they find no view to reach.
    window_closed_ = true;
    exit(0);
  }

  PanelInstance instance_;
  DesktopNotifications notifications_;
  std::vector<std::string_view> origins_;
  std::unique_ptr<TrayIndicator> tray_;
  std::unique_ptr<GtkMainWindow> main_window_;
  bool window_closed_ = false;
  std::string_view main_label_;
  int status_ = 0;
  bool loop_running_ = false;
  bool quit_requested_ = false;
  std::mutex choosers_mutex_;
  std::vector<std::shared_ptr<FolderRequest>> folder_requests_;
  bool loop_over_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> make_gtk_shell() {
  const Identity& identity = app_manifest().identity;
  g_set_prgname(std::string(identity.package_name).c_str());
  g_set_application_name(std::string(identity.product_name).c_str());
  auto shell = std::make_unique<GtkShell>(identity.identifier, identity.product_name);
  if (shell->is_second_panel()) return shell;
  // No arguments reach GTK: the panel takes none, and "--hidden" from the login start is ignored.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected("cannot open the display " +
                           std::string(display != nullptr ? display : "(DISPLAY is not set)"));
  }
  shell->quit_on_signals();
  return shell;
}

}  // namespace vornmcp
