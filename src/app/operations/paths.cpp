#include "app/operations/paths.hpp"

#include <array>
#include <vector>

#include "platform/files.hpp"
#include "platform/xdg_folders.hpp"

namespace vornmcp {
namespace {

namespace fs = std::filesystem;

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::expected<fs::path, std::string> in_home(const DirectorySources& sources, std::string_view relative) {
  if (sources.home.empty()) return std::unexpected(std::string("the home folder is unknown"));
  return sources.home / relative;
}

std::expected<fs::path, std::string> base_directory(const DirectorySources& sources, XdgBase base) {
  return xdg_base_folder(base, sources.home, sources.environment);
}

// A user folder from user-dirs.dirs, whose lines read XDG_DOCUMENTS_DIR="$HOME/Documents".
std::optional<fs::path> user_directory(const DirectorySources& sources, std::string_view key) {
  auto config = base_directory(sources, XdgBase::config);
  if (!config) return std::nullopt;
  // The file is a few lines; anything larger (or not a regular file) is not one.
  constexpr std::size_t user_dirs_max_bytes = std::size_t{64} * 1024;
  auto text = read_regular_file(*config / "user-dirs.dirs", user_dirs_max_bytes);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (!line.starts_with(key) || !line.substr(key.size()).starts_with("=\"") || !line.ends_with('"')) continue;
    std::string_view value = line.substr(key.size() + 2, line.size() - key.size() - 3);
    fs::path folder;
    if (value.starts_with("$HOME")) {
      if (sources.home.empty()) return std::nullopt;
      std::string_view tail = value.substr(5);
      if (!tail.empty() && tail.front() != '/') continue;
      folder = sources.home.string() + std::string(tail);
    } else if (value.starts_with('/')) {
      folder = std::string(value);
    } else {
      continue;
    }
    // A user folder set to the home folder itself means the user turned it off.
    if (normalize_path(folder.string()) == normalize_path(sources.home.string())) return std::nullopt;
    return folder;
  }
  return std::nullopt;
}

struct UserFolder {
  std::string_view name;
  std::string_view key;
};

constexpr std::array user_folders{
    UserFolder{"desktop", "XDG_DESKTOP_DIR"},    UserFolder{"document", "XDG_DOCUMENTS_DIR"},
    UserFolder{"download", "XDG_DOWNLOAD_DIR"},  UserFolder{"audio", "XDG_MUSIC_DIR"},
    UserFolder{"picture", "XDG_PICTURES_DIR"},   UserFolder{"public", "XDG_PUBLICSHARE_DIR"},
    UserFolder{"template", "XDG_TEMPLATES_DIR"}, UserFolder{"video", "XDG_VIDEOS_DIR"},
};

std::expected<fs::path, std::string> in_app_folder(std::expected<fs::path, std::string> base,
                                                   const DirectorySources& sources) {
  if (!base) return base;
  return *base / sources.identifier;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  const bool absolute = path_is_absolute(path);
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t end = path.find('/');
    std::string_view part = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string normal = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) normal += '/';
    normal += parts[i];
  }
  return normal.empty() ? "." : normal;
}

std::string join_paths(std::span<const std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

std::string resolve_paths(std::span<const std::string> parts, const fs::path& working_directory) {
  std::string resolved;
  for (auto part = parts.rbegin(); part != parts.rend() && !path_is_absolute(resolved); ++part) {
    if (part->empty()) continue;
    resolved = resolved.empty() ? *part : std::string(*part).append("/").append(resolved);
  }
  if (!path_is_absolute(resolved)) resolved = working_directory.string() + "/" + resolved;
  return normalize_path(resolved);
}

std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = without_trailing_slashes(path);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = without_trailing_slashes(path.substr(0, slash + 1));
  return std::string(parent);
}

std::string path_basename(std::string_view path, std::optional<std::string_view> suffix) {
  path = without_trailing_slashes(path);
  if (path == "/") return "";
  std::string_view name = path.substr(path.rfind('/') + 1);
  if (suffix && !suffix->empty() && name.size() > suffix->size() && name.ends_with(*suffix)) {
    name.remove_suffix(suffix->size());
  }
  return std::string(name);
}

std::string path_extname(std::string_view path) {
  std::string name = path_basename(path);
  std::size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) return "";
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < first) return "";
  return name.substr(dot);
}

bool path_is_absolute(std::string_view path) { return path.starts_with('/'); }

std::expected<fs::path, std::string> well_known_directory(std::string_view name, const DirectorySources& sources) {
  if (name == "home") {
    if (sources.home.empty()) return std::unexpected(std::string("the home folder is unknown"));
    return sources.home;
  }
  if (name == "config") return base_directory(sources, XdgBase::config);
  if (name == "data" || name == "localData") return base_directory(sources, XdgBase::data);
  if (name == "cache") return base_directory(sources, XdgBase::cache);
  if (name == "executable") {
    if (auto set = absolute_path_variable(sources.environment, "XDG_BIN_HOME")) return *set;
    return in_home(sources, ".local/bin");
  }
  if (name == "font") {
    auto data = base_directory(sources, XdgBase::data);
    if (!data) return data;
    return *data / "fonts";
  }
  if (name == "runtime") return base_directory(sources, XdgBase::runtime);
  if (name == "temp") {
    if (auto set = absolute_path_variable(sources.environment, "TMPDIR")) return *set;
    return fs::path("/tmp");
  }
  if (name == "resource") {
    if (sources.executable_dir.empty()) return std::unexpected(std::string("the panel's executable folder is unknown"));
    return sources.executable_dir;
  }
  if (name == "appConfig") return in_app_folder(base_directory(sources, XdgBase::config), sources);
  if (name == "appData" || name == "appLocalData") {
    return in_app_folder(base_directory(sources, XdgBase::data), sources);
  }
  if (name == "appCache") return in_app_folder(base_directory(sources, XdgBase::cache), sources);
  if (name == "appLog") {
    auto data = in_app_folder(base_directory(sources, XdgBase::data), sources);
    if (!data) return data;
    return *data / "logs";
  }
  for (const UserFolder& folder : user_folders) {
    if (name != folder.name) continue;
    if (auto found = user_directory(sources, folder.key)) return *found;
    // The user-dirs tools fall back to ~/Desktop for the desktop only.
    if (name == "desktop") return in_home(sources, "Desktop");
    return std::unexpected("the " + std::string(name) + " folder is not set (" + std::string(folder.key) + ")");
  }
  return std::unexpected("unknown folder " + std::string(name));
}

}  // namespace vornmcp
