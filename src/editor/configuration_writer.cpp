#include "editor/configuration_writer.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "editor/jsonc.hpp"
#include "editor/jsonc_edit.hpp"
#include "editor/path_text.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8.hpp"

namespace vornmcp {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view server_name = "vorn";

// nlohmann's messages open with "[json.exception.parse_error.101] "; the user needs only the rest.
std::string reader_message(const json::exception& error) {
  std::string_view what = error.what();
  if (const std::size_t end = what.find("] "); what.starts_with("[json.exception") && end != std::string_view::npos) {
    what.remove_prefix(end + 2);
  }
  return std::string(what);
}

std::string file_error(const fs::path& path, std::string_view what) {
  return "Config file " + path_text(path) + " " + std::string(what);
}

constexpr std::string_view not_an_object = "does not hold a JSON object";
constexpr std::string_view servers_not_object = "has an \"mcpServers\" member that is neither an object nor null";

// The strict-JSON form: merge, then the sorted two-space serialisation.
std::expected<std::string, std::string> merged_json(json document, const fs::path& path) {
  if (!document.is_object()) return std::unexpected(file_error(path, not_an_object));
  json& servers = document["mcpServers"];
  if (servers.is_null()) servers = json::object();
  if (!servers.is_object()) return std::unexpected(file_error(path, servers_not_object));
  servers[std::string(server_name)] = vorn_server_entry();
  try {
    return document.dump(2);
  } catch (const json::exception& error) {
    return std::unexpected(reader_message(error));
  }
}

// Comments or trailing commas: only the server's bytes change, and the result is read back
// before anything is written.
std::expected<std::string, std::string> edited_jsonc(std::string_view text, const JsoncDocument& document,
                                                     const fs::path& path) {
  if (document.root.kind != JsoncKind::object) return std::unexpected(file_error(path, not_an_object));
  const JsoncMember* servers = find_member(document.root, "mcpServers");
  if (servers != nullptr && servers->value.kind != JsoncKind::object && servers->value.kind != JsoncKind::null) {
    return std::unexpected(file_error(path, servers_not_object));
  }

  json expected;
  try {
    expected = json::parse(without_trailing_commas(text, document), nullptr, true, true);
  } catch (const json::exception& error) {
    return std::unexpected(file_error(path, "is not valid JSON or JSONC: " + reader_message(error)));
  }
  // A null "mcpServers" turns into an object on the way.
  expected["mcpServers"][std::string(server_name)] = vorn_server_entry();

  std::string edited = set_mcp_server_in_jsonc(text, document, server_name, vorn_server_entry());
  auto edited_document = scan_jsonc(edited);
  bool as_expected = false;
  if (edited_document) {
    try {
      as_expected = json::parse(without_trailing_commas(edited, *edited_document), nullptr, true, true) == expected;
    } catch (const json::exception&) {
    }
  }
  if (!as_expected) return std::unexpected(file_error(path, "could not be edited without changing other settings"));
  return edited;
}

std::expected<std::string, std::string> new_contents(const std::string& text, const fs::path& path) {
  // The scan comes first for every file: its depth limit keeps the recursive writer safe too.
  auto document = scan_jsonc(text);
  if (!document) return std::unexpected(file_error(path, "is not valid JSON or JSONC: " + document.error()));
  json strict = json::parse(text, nullptr, false);
  if (!strict.is_discarded()) return merged_json(std::move(strict), path);
  return edited_jsonc(text, *document, path);
}

}  // namespace

json vorn_server_entry() { return json{{"command", "vornmcp"}, {"args", json::array({"mcp"})}}; }

std::expected<std::string, std::string> configure_editor(const fs::path& home, Platform platform,
                                                         std::string_view editor_id) {
  const EditorEntry* editor = find_editor(editor_id);
  if (editor == nullptr) return std::unexpected("Unknown editor");
  const std::optional<fs::path> path = editor->config_path(home, platform);
  if (!path) return std::unexpected("Cannot determine config path");

  if (path->has_parent_path()) {
    if (auto created = vornmcp::create_directories(path->parent_path()); !created) return std::unexpected(created.error());
  }

  std::string contents;
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) {
    // Only a file that is not there starts empty; any other failure could hide one worth keeping.
    if (errno != ENOENT) return std::unexpected(os_error_text(errno));
    auto merged = merged_json(json::object(), *path);
    if (!merged) return std::unexpected(merged.error());
    contents = std::move(*merged);
  } else {
    auto text = read_file(*path);
    if (!text) return std::unexpected(text.error());
    if (!utf8::is_valid(*text)) return std::unexpected(file_error(*path, "is not valid UTF-8 text"));
    auto updated = new_contents(*text, *path);
    if (!updated) return std::unexpected(updated.error());
    contents = std::move(*updated);
  }

  if (auto written = replace_file_atomically(*path, contents); !written) return std::unexpected(written.error());
  return "✅ " + std::string(editor->name) + " 配置已写入 " + path_text(*path);
}

}  // namespace vornmcp
