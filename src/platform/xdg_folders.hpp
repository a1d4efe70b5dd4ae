#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.hpp"

namespace vornmcp {

// The per-user base folders of the XDG base directory rules.
enum class XdgBase { config, data, cache, state, runtime };

// The folder from its variable when that holds an absolute path (anything else counts as unset),
// else its default under `home` (~/.config, ~/.local/share, ~/.cache, ~/.local/state). The runtime
// folder has no default. Fails with a text when neither gives a folder.
std::expected<std::filesystem::path, std::string> xdg_base_folder(XdgBase base, const std::filesystem::path& home,
                                                                  const EnvironmentLookup& environment);

// The variable's value when it is an absolute path.
std::optional<std::filesystem::path> absolute_path_variable(const EnvironmentLookup& environment,
                                                            std::string_view name);

}  // namespace vornmcp
