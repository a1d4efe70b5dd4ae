#pragma once

#include <filesystem>

#include "service/service_child.hpp"

namespace vornmcp {

// What the commands work on: the places they work in and the record of the panel's own service.
// Built once at start-up; neither copyable nor movable because the record's lock lives in it.
struct AppContext {
  // The user's home (may be empty, see home_directory()).
  std::filesystem::path home;
  // The folder holding the running executable; the bundled tool lives in its `binaries/`.
  std::filesystem::path executable_dir;
  ServiceChild service;

  AppContext(std::filesystem::path home_dir, std::filesystem::path exe_dir)
      : home(std::move(home_dir)), executable_dir(std::move(exe_dir)) {}
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
};

}  // namespace vornmcp
