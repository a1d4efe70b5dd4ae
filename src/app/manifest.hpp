#pragma once

#include <span>
#include <string_view>

namespace vornmcp {

struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view authors;
  std::string_view description;
};

struct WindowManifest {
  std::string_view label;
  std::string_view title;
  // Path of the page on its origin.
  std::string_view page;
  int width;
  int height;
  int min_width;
  int min_height;
  bool centred;
  bool visible;
  bool focused;
  bool resizable;
  bool decorated;
};

// The status-bar entry the shell creates before the window; the setup step gives it the menu.
struct TrayManifest {
  std::string_view id;
  // Name of the embedded picture.
  std::string_view image;
  bool image_is_template;
  std::string_view tooltip;
  std::string_view title;
  bool menu_on_left_click;
};

// Where the page comes from. The custom scheme serves the embedded files; a development build
// loads the dev server instead.
struct PageSource {
  std::string_view scheme;
  std::string_view origin;
  std::string_view dev_server_origin;
};

// The application's static description, compiled in.
struct Manifest {
  Identity identity;
  WindowManifest window;
  TrayManifest tray;
  PageSource page;
  // Targets the page may hand to the system: an ECMAScript regular expression.
  std::string_view link_rule;
  // Executables installed beside the panel, relative to its folder.
  std::span<const std::string_view> bundled_tools;
  std::span<const std::string_view> icons;
};

const Manifest& app_manifest();

}  // namespace vornmcp
