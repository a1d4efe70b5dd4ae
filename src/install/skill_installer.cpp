#include "install/skill_installer.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"
#include "platform/http.hpp"
#include "platform/os_error.hpp"
#include "platform/child_process.hpp"
#include "platform/unique_fd.hpp"

namespace vornmcp {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlreadyInstalled = "Vorn Skill 已安装";
constexpr std::string_view kInstalled = "Vorn Skill 已安装到 ~/.vorn/skill/";
constexpr std::string_view kNoSource = "GitHub 和 Gitee 均不可达，跳过 Skill 下载";
constexpr std::string_view kUnpackFailed = "解压 Skill 失败";

std::optional<std::string> first_body(HttpClient& client, const std::vector<std::string>& urls) {
  for (const std::string& url : urls) {
    auto response = client.get(url);
    if (response && response->status >= 200 && response->status <= 299) return std::move(response->body);
  }
  return std::nullopt;
}

// The archive in a file of its own in the skill folder, so overlapping runs never share one.
std::expected<fs::path, std::string> write_temporary_archive(const fs::path& folder, std::string_view body) {
  std::string pattern = (folder / "_skill-XXXXXX.tar.gz").native();
  UniqueFd fd(::mkostemps(pattern.data(), static_cast<int>(std::string_view(".tar.gz").size()), O_CLOEXEC));
  if (!fd) return std::unexpected(os_error_text(errno));
  fs::path archive = pattern;
  auto written = write_all(fd.get(), body);
  if (written && ::close(fd.release()) != 0) written = std::unexpected(os_error_text(errno));
  if (!written) {
    ::unlink(archive.c_str());
    return std::unexpected(written.error());
  }
  return archive;
}

}  // namespace

std::vector<std::string> skill_archive_urls(std::string_view github_host, std::string_view gitee_host) {
  return {"https://" + std::string(github_host) + "/quelvaro/vorn_skill/archive/refs/heads/main.tar.gz",
          "https://" + std::string(gitee_host) + "/quelvaro/vorn_skill/repository/archive/master.tar.gz"};
}

std::expected<SkillInstall, std::string> install_skill(const SkillInstallPlan& plan) {
  const fs::path folder = plan.home / ".vorn" / "skill";
  if (struct stat info {}; ::stat((folder / "references").c_str(), &info) == 0) {
    return SkillInstall{.unpacked = false, .message = std::string(kAlreadyInstalled)};
  }

  if (auto made = vornmcp::create_directories(folder); !made) return std::unexpected(made.error());
  auto client = HttpClient::create({.time_limit = plan.download_limit, .ca_file = plan.ca_file});
  if (!client) return std::unexpected(client.error());
  auto body = first_body(*client, plan.archive_urls);
  if (!body) return std::unexpected(std::string(kNoSource));

  auto archive = write_temporary_archive(folder, *body);
  if (!archive) return std::unexpected(archive.error());
  const std::vector<std::string> tar{"tar", "-xzf", archive->native(), "-C", folder.native(), "--strip-components=1"};
  auto unpacked = run_process(tar, {.time_limit = plan.unpack_limit, .inherit_streams = true});
  ::unlink(archive->c_str());
  if (!unpacked) return std::unexpected(unpacked.error());
  if (!unpacked->succeeded()) return std::unexpected(std::string(kUnpackFailed));
  return SkillInstall{.unpacked = true, .message = std::string(kInstalled)};
}

SkillRun install_skill(const SkillInstallPlan& plan, SharedRun<SkillRun>& shared) {
  return shared.run([&plan] { return install_skill(plan); });
}

}  // namespace vornmcp
