#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "editor/catalogue.hpp"

namespace vornmcp {

// One record per catalogue entry, in catalogue order: `config_path` (text, or null without a
// home), `configured`, `id`, `installed`, `name`. Problems while probing read as false; it never fails.
nlohmann::json detect_editors(const std::filesystem::path& home, Platform platform);

}  // namespace vornmcp
