#include "editor/client_actions.hpp"

#include <algorithm>

#include "editor/client_file_change.hpp"
#include "editor/client_file_reader.hpp"
#include "editor/path_text.hpp"
#include "platform/files.hpp"

namespace vornmcp {
namespace fs = std::filesystem;

namespace {

struct Located {
  const ClientEntry* client;
  fs::path path;
};

std::expected<Located, std::string> locate_client(const ClientHomes& homes, Platform platform,
                                                  std::string_view client_id) {
  const ClientEntry* client = find_client(client_id);
  if (client == nullptr) return std::unexpected("Unknown editor");
  if (client->format == nullptr) return std::unexpected(client->name + " 没有配置文件，请用安装链接添加 vorn");
  const std::optional<ClientLocation> location = client->locate(homes, platform);
  if (!location) return std::unexpected("Cannot determine config path");
  return Located{client, location->config_file};
}

}  // namespace

std::expected<std::string, std::string> configure_editor(const ClientHomes& homes, Platform platform,
                                                         std::string_view client_id) {
  auto located = locate_client(homes, platform, client_id);
  if (!located) return std::unexpected(located.error());
  const ClientEntry& client = *located->client;
  const fs::path& path = located->path;

  auto changed = change_client_file(
      homes.home, client, path,
      [&](const std::optional<std::string>& current) -> std::expected<std::optional<std::string>, std::string> {
        if (!current) return client.format->new_file(client);
        auto edited = client.format->with_entry(*current, client);
        if (!edited) return std::unexpected(client_file_error(path, edited.error()));
        return std::move(*edited);
      });
  if (!changed) return std::unexpected(changed.error());
  return "✅ " + client.name + " 配置已写入 " + path_text(path);
}

std::expected<std::string, std::string> unconfigure_editor(const ClientHomes& homes, Platform platform,
                                                           std::string_view client_id) {
  auto located = locate_client(homes, platform, client_id);
  if (!located) return std::unexpected(located.error());
  const ClientEntry& client = *located->client;
  const fs::path& path = located->path;

  bool held_entry = false;
  auto changed = change_client_file(
      homes.home, client, path,
      [&](const std::optional<std::string>& current) -> std::expected<std::optional<std::string>, std::string> {
        held_entry = false;
        if (!current) return std::nullopt;
        auto edited = client.format->without_entry(*current, client);
        if (!edited) return std::unexpected(client_file_error(path, edited.error()));
        held_entry = edited->has_value();
        return std::move(*edited);
      });
  if (!changed) return std::unexpected(changed.error());
  if (!held_entry) return client.name + " 中没有 vorn，无需移除";
  return "已从 " + client.name + " 移除 vorn";
}

std::expected<std::vector<BackupRecord>, std::string> list_editor_backups(const ClientHomes& homes,
                                                                          std::string_view client_id) {
  const ClientEntry* client = find_client(client_id);
  if (client == nullptr) return std::unexpected("Unknown editor");
  if (homes.home.empty()) return std::unexpected("Cannot determine config path");
  return list_backups(backup_folder(homes.home, client->id));
}

std::expected<std::string, std::string> restore_editor_backup(const ClientHomes& homes, Platform platform,
                                                              std::string_view client_id, std::string_view backup_id) {
  auto located = locate_client(homes, platform, client_id);
  if (!located) return std::unexpected(located.error());
  const ClientEntry& client = *located->client;

  // The id is looked up among the listed names, never used as a path of its own.
  const fs::path folder = backup_folder(homes.home, client.id);
  const std::vector<BackupRecord> backups = list_backups(folder);
  auto chosen = std::ranges::find(backups, backup_id, &BackupRecord::id);
  if (chosen == backups.end()) {
    return std::unexpected("No backup named \"" + std::string(backup_id) + "\" for " + client.name);
  }
  // Not through a link swapped in since the listing.
  auto bytes = read_regular_file(folder / chosen->id, client.max_bytes, LinkAtPath::refuse);
  if (!bytes) {
    const ErrorKind kind = bytes.error().kind;
    const bool about_the_file = kind == ErrorKind::not_regular_file || kind == ErrorKind::too_large;
    return std::unexpected("Backup " + chosen->id + (about_the_file ? " " : ": ") + bytes.error().text);
  }

  auto changed = change_client_file(homes.home, client, located->path,
                                    [&](const std::optional<std::string>&) { return std::optional(*bytes); });
  if (!changed) return std::unexpected(changed.error());
  return "已将 " + client.name + " 恢复为 " + chosen->time + " 的备份";
}

std::expected<ConnectionReport, std::string> test_mcp_connection(const ClientHomes& homes, Platform platform,
                                                                 std::string_view client_id,
                                                                 const ConnectionTestSettings& settings) {
  const auto deadline = std::chrono::steady_clock::now() + settings.time_limit;
  auto located = locate_client(homes, platform, client_id);
  if (!located) return std::unexpected(located.error());
  return test_client_server(*located->client, located->path, homes.home, deadline, settings);
}

}  // namespace vornmcp
