#pragma once

#include <filesystem>

#include "app/service_status_listener.hpp"
#include "app/service_watch.hpp"
#include "platform/environment.hpp"
#include "service/service_child.hpp"

namespace vornmcp {

// What the commands work on: the places they work in and the record of the panel's own service.
// Built once at start-up; neither copyable nor movable because the record's lock lives in it.
struct AppContext {
  // The user's home (may be empty, see home_directory()).
  std::filesystem::path home;
  // The folder holding the running executable; the bundled tool lives in its `binaries/`.
  std::filesystem::path executable_dir;
  // Where the panel's own files go (XDG_DATA_HOME and the like); tests hand in a table.
  EnvironmentLookup environment = process_environment();
  // Before `service`: the service's end is reported to it until `service` is gone.
  ServiceStatusListener service_status_listener;
  // Before `service`, which its planned restarts use: it is stopped first (see ~AppContext) and
  // outlives the service's last reported end.
  ServiceWatch service_watch;
  ServiceChild service;

  AppContext(std::filesystem::path home_dir, std::filesystem::path exe_dir)
      : home(std::move(home_dir)), executable_dir(std::move(exe_dir)) {}
  ~AppContext() { service_watch.stop(); }
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
};

// The tool beside the panel (`binaries/vornmcp`); empty when the panel's folder is unknown, so a
// relative name is never looked up wherever the panel happens to run.
inline std::filesystem::path bundled_tool_path(const AppContext& context) {
  return context.executable_dir.empty() ? std::filesystem::path() : context.executable_dir / "binaries" / "vornmcp";
}

}  // namespace vornmcp
