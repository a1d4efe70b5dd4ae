#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornmcp {

// The file a package puts beside the panel's executable, holding the package's format ("deb").
// A build tree or a hand-made copy has none.
inline constexpr std::string_view package_marker_name = "package-type";

// The format named by `<executable_dir>/package-type`, or nothing when the file is missing, is not
// a regular file, or does not hold one lower-case word.
std::optional<std::string> installed_package_type(const std::filesystem::path& executable_dir);

// `<prefix>/bin/vornmcp-desktop` for a panel installed as `<prefix>/lib/vornmcp-desktop/<file>`,
// when that link leads to `executable`; otherwise nothing. The link is what the desktop entry
// runs and it stays where it is when a later package moves the executable, so entries written
// for the user name it rather than the executable.
std::optional<std::filesystem::path> installed_launcher(const std::filesystem::path& executable);

}  // namespace vornmcp
