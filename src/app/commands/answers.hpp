#pragma once

// The JSON the page gets for the subsystems' records. Keys come in ascending order, as the page's
// records have always had them.

#include <nlohmann/json.hpp>

#include "install/cli_discovery.hpp"
#include "install/docker_check.hpp"
#include "install/skill_installer.hpp"
#include "service/status.hpp"

namespace vornmcp {

// {"app_key_preview", "logged_in", "pid", "running"}, null for absent values.
nlohmann::ordered_json status_json(const ServiceStatus& status);
// {"installed", "path", "version"}; texts with invalid UTF-8 replaced, null when absent.
nlohmann::ordered_json cli_json(const CliCheck& check);
// {"installed", "running", "version"}.
nlohmann::ordered_json docker_json(const DockerStatus& status);
// {"installed": true, "message", "unpacked"}.
nlohmann::ordered_json skill_json(const SkillInstall& skill);

}  // namespace vornmcp
