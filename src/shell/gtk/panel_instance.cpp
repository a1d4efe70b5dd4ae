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
#include "platform/private_files.hpp"
#include "platform/utf8.hpp"

namespace vornmcp {
namespace {

// In the panel's private runtime folder: in a shared one, another user's file at the name would
// keep the panel from starting, or a link there would have the lock written through it.
std::optional<std::string> lock_file_path(std::string_view application_id) {
  const std::filesystem::path folder =
      panel_runtime_folder("vornmcp-desktop", home_directory(), process_environment(), ::geteuid());
  if (auto made = make_private_folder(folder, ::geteuid()); !made) {
    std::cerr << "[desktop] cannot make the panel's runtime folder, so a second panel is not kept out: " << made.error()
              << std::endl;
    return std::nullopt;
  }
  return (folder / (std::string(application_id) + ".lock")).string();
}

void call_bus(GDBusConnection* bus, const char* method, GVariant* parameters) {
  g_autoptr(GError) error = nullptr;
  // The reply (the bus's answer code) tells nothing the error does not.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                  parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr)
    std::cerr << "[desktop] " << method << " on the session bus failed: " << error->message << std::endl;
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
  auto opened = open_private_file(*lock_path_);
  if (!opened) {
    std::cerr << "[desktop] cannot open the lock file, so a second panel is not kept out: " << opened.error()
              << std::endl;
    return;
  }
  UniqueFd file = std::move(*opened);
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      second_ = true;
      if (auto text = read_regular_file(*lock_path_, 32))
        holder_ = std::string(utf8::trim_white_space(utf8::replace_invalid(*text)));
    }
    return;
  }
  // Only for the message a second panel prints.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(file.get(), 0) == 0) (void)write_all(file.get(), pid);
  lock_ = std::move(file);
}

}  // namespace vornmcp
