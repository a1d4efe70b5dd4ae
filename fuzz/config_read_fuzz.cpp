// The settings reader on arbitrary text:
// - what it reads survives a save: the saved text reads back as the same record;
// - a NUL byte anywhere spoils the file;
// - where the JSON library alone reads the text as an object without a repeated key, both fields
//   agree with its reading (numbers beyond a double are for the reader to skip, not to refuse).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "settings/app_config.hpp"

namespace {

using json = nlohmann::json;

std::optional<vornmcp::AppConfig> reference_config(const std::string& text) {
  std::set<std::string> keys;
  bool repeated = false;
  const json document = json::parse(
      text,
      [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second) {
          repeated = true;
        }
        return true;
      },
      false);
  if (document.is_discarded() || repeated || !document.is_object()) return std::nullopt;
  vornmcp::AppConfig config;
  for (auto [key, field] : {std::pair{"appKey", &config.app_key}, std::pair{"registryUrl", &config.registry_url}}) {
    auto found = document.find(key);
    if (found == document.end() || found->is_null()) continue;
    if (!found->is_string()) return std::nullopt;
    *field = found->get<std::string>();
  }
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornmcp;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<AppConfig> read = parse_config_text(text);
  if (read && parse_config_text(render_config(*read)) != read) __builtin_trap();
  if (text.find('\0') != std::string::npos) {
    if (read) __builtin_trap();
    return 0;  // the library would stop at the NUL: no reference here
  }
  if (auto reference = reference_config(text); reference && read != reference) __builtin_trap();
  return 0;
}
