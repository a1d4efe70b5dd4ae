#include "settings/app_config.hpp"

#include <nlohmann/json.hpp>

#include <set>

#include "platform/files.hpp"

namespace vornmcp {
namespace {

using json = nlohmann::json;

// The document in `text`, or nothing when it is not JSON or repeats a key of the settings object:
// the parser alone would keep the last of two equal keys, and a settings file that says two things
// is no settings file. Values under unknown keys are skipped whole, as on reading.
std::optional<json> parse_settings_document(const std::string& text) {
  std::set<std::string> top_level_keys;
  bool duplicate = false;
  auto callback = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && !top_level_keys.insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    return true;
  };
  // Rejects bad syntax, ill-formed UTF-8 in strings and anything after the value but white space.
  json document = json::parse(text, callback, false);
  if (document.is_discarded() || duplicate) return std::nullopt;
  return document;
}

std::optional<std::optional<std::string>> read_field(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string()) return std::nullopt;
  return std::optional<std::string>(found->get<std::string>());
}

// Strings keep their UTF-8; only quote, backslash and control characters are escaped.
std::string field_text(const std::optional<std::string>& field) {
  return field ? json(*field).dump(-1, ' ', false, json::error_handler_t::replace) : "null";
}

}  // namespace

std::filesystem::path config_path(const std::filesystem::path& home) { return home / ".vorn" / "config.json"; }

AppConfig load_config(const std::filesystem::path& home) {
  auto text = read_file(config_path(home));
  if (!text) return {};
  std::optional<json> document = parse_settings_document(*text);
  if (!document || !document->is_object()) return {};
  auto app_key = read_field(*document, "appKey");
  auto registry_url = read_field(*document, "registryUrl");
  if (!app_key || !registry_url) return {};
  return {.app_key = std::move(*app_key), .registry_url = std::move(*registry_url)};
}

std::string render_config(const AppConfig& config) {
  // Laid out by hand: key order and layout are the file's form, which the command-line tool shares.
  return "{\n  \"appKey\": " + field_text(config.app_key) + ",\n  \"registryUrl\": " +
         field_text(config.registry_url) + "\n}";
}

std::expected<void, std::string> save_config(const std::filesystem::path& home, const AppConfig& config) {
  const std::filesystem::path path = config_path(home);
  if (auto created = vornmcp::create_directories(path.parent_path()); !created) return created;
  return replace_file_atomically(path, render_config(config), {.mode = 0600});
}

std::expected<void, std::string> save_login(const std::filesystem::path& home, const std::string& key) {
  AppConfig config = load_config(home);
  config.app_key = key;
  return save_config(home, config);
}

std::expected<void, std::string> logout(const std::filesystem::path& home) {
  AppConfig config = load_config(home);
  config.app_key.reset();
  return save_config(home, config);
}

}  // namespace vornmcp
