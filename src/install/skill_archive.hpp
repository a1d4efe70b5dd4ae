#pragma once

// Unpacking the skill's archive so that nothing in it can reach past the folder it is unpacked
// into: only plain files and folders, only paths inside, bounded in size and count.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace vornmcp {

struct SkillArchiveLimits {
  // Bytes of all files together once unpacked (a small archive can inflate to gigabytes).
  std::uint64_t unpacked_bytes = 256ull << 20;
  // Files and folders together.
  std::uint64_t members = 10000;
};

// Unpacks the gzip-compressed tar archive at `archive` into `destination`, an empty folder that
// only this process writes to, dropping the first part of every member's path (the repository's
// top folder). Empty and "." parts of a path are dropped too. The whole archive is refused, with
// the reason, for a member that is anything but a file or a folder (links, hard links, devices,
// FIFOs), has an absolute path or a ".." part, has the setuid or setgid bit, or appears twice,
// and for an archive past the limits, damaged or cut short. Files get mode 0644, or 0755 when any
// execute bit is set; folders 0755 (both less the umask). `stop` is asked between pieces; when it
// answers true the unpacking ends with an error. What was unpacked before a refusal stays in
// `destination` for the caller to delete.
std::expected<void, std::string> unpack_skill_archive(const std::filesystem::path& archive,
                                                      const std::filesystem::path& destination,
                                                      const SkillArchiveLimits& limits,
                                                      const std::function<bool()>& stop = {});

}  // namespace vornmcp
