#pragma once

#include <filesystem>

#include "service/sidecar_state.hpp"

namespace vornmcp {

// What the commands are handed: the places they work in and the one managed value. Built once at
// start-up; neither copyable nor movable because the state's lock lives in it.
struct AppContext {
  // The user's home (may be empty, see home_directory()).
  std::filesystem::path home;
  // The folder holding the running executable; sidecars live in its `binaries/`.
  std::filesystem::path executable_dir;
  SidecarState sidecar;

  AppContext(std::filesystem::path home_dir, std::filesystem::path exe_dir)
      : home(std::move(home_dir)), executable_dir(std::move(exe_dir)) {}
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
};

}  // namespace vornmcp
