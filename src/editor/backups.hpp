#pragma once

// Copies of a client's file as it was before the panel changed it, so that every change can be
// taken back: ~/.vorn/backups/<client id>/<UTC time>-<file name>, readable by the user only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vornmcp {

// How many backups of each client are kept; older ones go after a successful write.
inline constexpr std::size_t kept_backups_per_client = 10;
// The most a listing holds, however many files named like backups a folder holds.
inline constexpr std::size_t listed_backups_limit = kept_backups_per_client;

struct BackupRecord {
  // The backup's file name: the only handle the page gets, and the only one it may give back.
  std::string id;
  // ISO 8601 UTC, to the millisecond: "2025-06-11T08:00:00.123Z".
  std::string time;
  std::uintmax_t size = 0;

  bool operator==(const BackupRecord&) const = default;
};

std::filesystem::path backup_folder(const std::filesystem::path& home, std::string_view client_id);

// The backup's time as its user reads it: local time to the second, "2025-06-11 16:00:00" (as the
// page shows it in the list); a time that does not read as ISO 8601 stays as it is.
std::string local_time_text(const BackupRecord& backup);

// Writes `contents` as a new backup of the file `file_name` in `folder` (created 0700 when
// missing) with mode 0600, complete or not at all, and answers its path. Names sort by time; a
// name already taken (two changes within the same microsecond) moves the stamp on, so no backup
// ever replaces another.
std::expected<std::filesystem::path, std::string> write_backup(const std::filesystem::path& folder,
                                                               std::string_view file_name, std::string_view contents,
                                                               std::chrono::system_clock::time_point now);

// The newest `limit` backups in `folder`, newest first; other entries (temporary files, links,
// anything not named like a backup) are not backups. An absent folder holds none. Memory and the
// files examined follow `limit`, not the size of the folder.
std::vector<BackupRecord> list_backups(const std::filesystem::path& folder, std::size_t limit = listed_backups_limit);

// Removes all but the newest `keep` backups, however many there are.
void prune_backups(const std::filesystem::path& folder, std::size_t keep);

}  // namespace vornmcp
