#include "editor/configuration_writer.hpp"

#include "editor/client_file_reader.hpp"
#include "editor/path_text.hpp"
#include "platform/files.hpp"

namespace vornmcp {
namespace fs = std::filesystem;

namespace {

enum class WriteOutcome { written, changed_underneath };

// One read, edit and replace. For a file its own program rewrites at any moment, the replace
// happens only if the file still holds what was read.
std::expected<WriteOutcome, std::string> write_entry(const fs::path& path, const ClientEntry& client,
                                                     bool guard_against_changes) {
  auto existing = read_client_file(path, client);
  if (!existing) return std::unexpected(existing.error());

  std::string contents;
  ReplaceOptions options;
  if (!*existing) {
    contents = new_client_file(client);
  } else {
    auto edited = client_file_with_entry(**existing, client);
    if (!edited) return std::unexpected(client_file_error(path, edited.error()));
    // Already as we write it: nothing to replace, and nothing of a concurrent writer to lose.
    if (*edited == **existing) return WriteOutcome::written;
    contents = std::move(*edited);
    if (guard_against_changes) options.only_if_unchanged_from = **existing;
  }

  auto written = replace_file_atomically(path, contents, options);
  if (!written) {
    if (written.error() == file_changed_error) return WriteOutcome::changed_underneath;
    return std::unexpected(written.error());
  }
  return WriteOutcome::written;
}

}  // namespace

std::expected<std::string, std::string> configure_editor(const ClientHomes& homes, Platform platform,
                                                         std::string_view client_id) {
  const ClientEntry* client = find_client(client_id);
  if (client == nullptr) return std::unexpected("Unknown editor");
  const std::optional<ClientLocation> location = client->locate(homes, platform);
  if (!location) return std::unexpected("Cannot determine config path");
  const fs::path& path = location->config_file;

  if (path.has_parent_path()) {
    if (auto created = vornmcp::create_directories(path.parent_path()); !created) return std::unexpected(created.error());
  }

  // ~/.claude.json is rewritten by Claude Code itself while it runs: one more try on top of a
  // change made meanwhile, then give up rather than write over it.
  const bool guard = client->id == "claude-code";
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto outcome = write_entry(path, *client, guard);
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome == WriteOutcome::written) return "✅ " + std::string(client->name) + " 配置已写入 " + path_text(path);
  }
  return std::unexpected(client_file_error(path, "kept changing while it was being edited; nothing was written"));
}

}  // namespace vornmcp
