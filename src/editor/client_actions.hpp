#pragma once

// What the page asks of a client, by its id: write our server into its file, take it out, list
// and restore the backups of the file, and test the server the file names. Each looks the client
// up once here and answers "Unknown editor" or "Cannot determine config path" the same way.
// Errors carry a kind beside their text: not_found for an unknown client, a home or a backup that
// is not there; refused for what the client cannot take (a project file it does not read, an
// entry it is given by link); and the file's own: not_regular_file, too_large, does_not_parse
// (also an edit the file's format cannot make cleanly), changed_while_editing, io.
//
// With a project folder each works on the client's project file in that folder instead of its
// user file (the same edit, check, atomic write and backup; the backups kept apart), and the
// connection test starts the server in the project folder. A client that reads no project file
// is refused with "<name> reads no project file".

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/backups.hpp"
#include "editor/catalogue.hpp"
#include "editor/connection_report.hpp"
#include "editor/project_scope.hpp"
#include "editor/server_handshake.hpp"
#include "platform/error.hpp"

namespace vornmcp {

// Writes our server into the configuration file of the client `client_id`, keeping every other
// byte of it, and answers "✅ <name> 配置已写入 <path>". A file the client could not read, or
// one that cannot take the entry without changing something else, stays as it is and the error
// names it. The file as it was is kept as a backup first. A user file whose entry names the tool
// by an absolute path keeps that path.
std::expected<std::string, Error> configure_editor(const ClientHomes& homes, Platform platform,
                                                   std::string_view client_id,
                                                   const std::optional<ProjectFolder>& project = std::nullopt);

// The same with the tool named by its absolute path, as `find_tool` finds the row's command: for a
// client whose own environment does not find the bare name. Answers like configure_editor, with
// the path. Only the user's file takes it: a project file is shared and keeps the bare command.
// A later configure_editor keeps the absolute path; removing the entry and configuring again
// brings back the bare name.
std::expected<std::string, Error> configure_editor_with_absolute_path(
    const ClientHomes& homes, Platform platform, std::string_view client_id,
    const std::function<std::optional<std::filesystem::path>(std::string_view command)>& find_tool,
    const std::optional<ProjectFolder>& project = std::nullopt);

// Takes our server out of the client's file, keeping every other byte (a container it leaves
// empty stays, empty), and answers "已从 <name> 移除 vorn". A file without our server is left
// alone and answers that there was nothing to remove. The file as it was is kept as a backup first.
std::expected<std::string, Error> unconfigure_editor(const ClientHomes& homes, Platform platform,
                                                     std::string_view client_id,
                                                     const std::optional<ProjectFolder>& project = std::nullopt);

// The client's newest backups, newest first, at most listed_backups_limit.
std::expected<std::vector<BackupRecord>, Error> list_editor_backups(
    const ClientHomes& homes, std::string_view client_id, const std::optional<ProjectFolder>& project = std::nullopt);

// Puts the bytes of the backup `backup_id` back as the client's file (the file as it is now
// becomes a backup first) and answers "已将 <name> 恢复为 <local time> 的备份". Only a name that
// list_editor_backups gives for this client is accepted; anything else is refused untouched.
std::expected<std::string, Error> restore_editor_backup(const ClientHomes& homes, Platform platform,
                                                        std::string_view client_id, std::string_view backup_id,
                                                        const std::optional<ProjectFolder>& project = std::nullopt);

// Tests the server the client's file holds for "vorn" (test_client_server) under the settings'
// time limit. Errors only for an unknown client or a missing home.
std::expected<ConnectionReport, Error> test_mcp_connection(const ClientHomes& homes, Platform platform,
                                                           std::string_view client_id,
                                                           const ConnectionTestSettings& settings,
                                                           const std::optional<ProjectFolder>& project = std::nullopt);

}  // namespace vornmcp
