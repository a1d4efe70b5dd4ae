#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "install/probe_limits.hpp"
#include "install/release_download.hpp"
#include "install/shared_run.hpp"
#include "install/skill_archive.hpp"

namespace vornmcp {

struct SkillInstallPlan {
  std::filesystem::path home;
  // Tried in order; the first 2xx body is unpacked.
  std::vector<std::string> archive_urls;
  // Trusted instead of the system's store when not empty.
  std::string ca_file;
  std::chrono::milliseconds download_limit = skill_download_limit;
  std::uint64_t archive_max_bytes = skill_archive_max_bytes;
  SkillArchiveLimits unpack_limits{};
  // Told how the archive's download comes along; may be empty.
  ProgressSink progress{};
  // Once cancelled, the install stops and answers cancelled_text, leaving no skill behind.
  CancelSwitch::Token cancel{};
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
// ~/.vorn/skill/references is there already. Each run downloads and unpacks in a private folder
// of its own beside the skill folder (see unpack_skill_archive for what an archive may hold) and
// puts the result in place in one step only when all of it unpacked, keeping files of the
// user's in the skill folder that the archive does not replace. A failed or cancelled run leaves
// nothing behind; why an archive was refused goes to standard error.
std::expected<SkillInstall, std::string> install_skill(const SkillInstallPlan& plan);

// The same, with calls that overlap a running one sharing its download and its answer.
using SkillRun = std::expected<SkillInstall, std::string>;
SkillRun install_skill(const SkillInstallPlan& plan, SharedRun<SkillRun>& shared);

}  // namespace vornmcp
