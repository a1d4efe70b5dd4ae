#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "install/probe_limits.hpp"
#include "install/shared_run.hpp"

namespace vornmcp {

struct SkillInstallPlan {
  std::filesystem::path home;
  // Tried in order; the first 2xx body is unpacked.
  std::vector<std::string> archive_urls;
  // Trusted instead of the system's store when not empty.
  std::string ca_file;
  std::chrono::milliseconds download_limit = kSkillDownloadLimit;
  std::chrono::milliseconds unpack_limit = kUnpackLimit;
};

// A skill in place: `message` is the text the page shows, `unpacked` tells whether this call put it
// there or found it already installed.
struct SkillInstall {
  bool unpacked = false;
  std::string message;

  bool operator==(const SkillInstall&) const = default;
};

// The two code hosts' archives of the skill repository.
std::vector<std::string> skill_archive_urls(std::string_view github_host, std::string_view gitee_host);

// Fetches the skill archive (GitHub, then Gitee) and unpacks it into ~/.vorn/skill, unless
// ~/.vorn/skill/references is there already. Each run unpacks from its own temporary archive,
// which is deleted once "tar" has run.
std::expected<SkillInstall, std::string> install_skill(const SkillInstallPlan& plan);

// The same, with calls that overlap a running one sharing its download and its answer.
using SkillRun = std::expected<SkillInstall, std::string>;
SkillRun install_skill(const SkillInstallPlan& plan, SharedRun<SkillRun>& shared);

}  // namespace vornmcp
