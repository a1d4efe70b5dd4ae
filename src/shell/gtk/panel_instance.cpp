#include "shell/gtk/panel_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/home.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8.hpp"
#include "platform/xdg_folders.hpp"

namespace vornmcp {
namespace {

std::optional<std::string> lock_file_path(std::string_view application_id) {
  auto runtime = xdg_base_folder(XdgBase::runtime, home_directory(), process_environment());
  if (!runtime) return std::nullopt;
  return (*runtime / (std::string(application_id) + ".lock")).string();
}

void call_bus(GDBusConnection* bus, const char* method, GVariant* parameters) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                  parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (error != nullptr) std::cerr << "[desktop] " << method << " on the session bus failed: " << error->message << std::endl;
}

}  // namespace

PanelInstance::PanelInstance(std::string_view application_id, std::function<void()> on_activate)
    : id_(application_id), on_activate_(std::move(on_activate)) {
  application_ = GObjectPtr<GApplication>(g_application_new(id_.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  g_signal_connect(application_.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto& instance = *static_cast<PanelInstance*>(self);
                     if (instance.on_activate_) instance.on_activate_();
                   }),
                   this);
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application_.get(), nullptr, &error)) {
    std::cerr << "[desktop] cannot register the application on the session bus: " << error->message << std::endl;
  } else if (g_application_get_dbus_connection(application_.get()) != nullptr) {
    second_ = g_application_get_is_remote(application_.get());
    return;
  }

  // No session bus: GApplication ran as a plain, unguarded application.
  lock_path_ = lock_file_path(id_);
  if (lock_path_) claim_lock();
}

PanelInstance::~PanelInstance() {
  if (application_) g_signal_handlers_disconnect_by_data(application_.get(), this);
}

std::string PanelInstance::second_panel_text() const {
  if (lock_path_) {
    return "the panel is already running" + (holder_.empty() ? std::string() : " (pid " + holder_ + ")") +
           "; without a session bus its window cannot be brought to the front";
  }
  return "the panel is already running; its window was brought to the front";
}

void PanelInstance::hand_over() {
  if (lock_path_ || !application_) return;
  g_application_activate(application_.get());
  // The call is only queued; the process ends right after this.
  if (GDBusConnection* bus = g_application_get_dbus_connection(application_.get())) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
}

void PanelInstance::release() {
  if (lock_path_) {
    lock_.reset();
    return;
  }
  GDBusConnection* bus = application_ ? g_application_get_dbus_connection(application_.get()) : nullptr;
  if (bus != nullptr && !second_) call_bus(bus, "ReleaseName", g_variant_new("(s)", id_.c_str()));
}

void PanelInstance::reclaim() {
  if (lock_path_) {
    claim_lock();
    return;
  }
  GDBusConnection* bus = application_ ? g_application_get_dbus_connection(application_.get()) : nullptr;
  if (bus != nullptr && !second_) {
    // DO_NOT_QUEUE: whoever took the name meanwhile keeps it.
    call_bus(bus, "RequestName", g_variant_new("(su)", id_.c_str(), 4u));
  }
}

void PanelInstance::claim_lock() {
  UniqueFd file(::open(lock_path_->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file) {
    std::cerr << "[desktop] cannot open " << *lock_path_ << ", so a second panel is not kept out: "
              << os_error_text(errno) << std::endl;
    return;
  }
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      second_ = true;
      if (auto text = read_regular_file(*lock_path_, 32)) holder_ = std::string(utf8::trim_white_space(utf8::replace_invalid(*text)));
    }
    return;
  }
  // Only for the message a second panel prints.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(file.get(), 0) == 0) (void)write_all(file.get(), pid);
  lock_ = std::move(file);
}

}  // namespace vornmcp
