#include "editor/configuration_writer.hpp"

#include "editor/client_file_change.hpp"
#include "editor/client_file_reader.hpp"
#include "editor/path_text.hpp"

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
        if (!current) return new_client_file(client);
        auto edited = client_file_with_entry(*current, client);
        if (!edited) return std::unexpected(client_file_error(path, edited.error()));
        return std::move(*edited);
      });
  if (!changed) return std::unexpected(changed.error());
  return "✅ " + std::string(client.name) + " 配置已写入 " + path_text(path);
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
        auto edited = client_file_without_entry(*current, client);
        if (!edited) return std::unexpected(client_file_error(path, edited.error()));
        held_entry = edited->has_value();
        return std::move(*edited);
      });
  if (!changed) return std::unexpected(changed.error());
  if (!held_entry) return std::string(client.name) + " 中没有 vorn，无需移除";
  return "已从 " + std::string(client.name) + " 移除 vorn";
}

}  // namespace vornmcp
