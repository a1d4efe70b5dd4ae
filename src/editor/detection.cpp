#include "editor/detection.hpp"

#include <sys/stat.h>

#include "editor/path_text.hpp"
#include "platform/utf8.hpp"
#include "platform/files.hpp"

namespace vornmcp {
namespace fs = std::filesystem;

namespace {

bool status_succeeds(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// A plain substring test over the raw text: any mention counts, the JSON is not parsed.
bool mentions_product(const fs::path& file) {
  if (!status_succeeds(file)) return false;
  auto text = read_file(file);
  return text && utf8::is_valid(*text) && text->find("vorn") != std::string::npos;
}

}  // namespace

nlohmann::json detect_editors(const fs::path& home, Platform platform) {
  nlohmann::json records = nlohmann::json::array();
  for (const EditorEntry& editor : editor_catalogue()) {
    nlohmann::json record = nlohmann::json::object();
    record["id"] = editor.id;
    record["name"] = editor.name;
    record["installed"] = false;
    record["configured"] = false;
    record["config_path"] = nullptr;
    if (auto path = editor.config_path(home, platform)) {
      record["installed"] = path->has_parent_path() && status_succeeds(path->parent_path());
      record["configured"] = mentions_product(*path);
      record["config_path"] = path_text(*path);
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace vornmcp
