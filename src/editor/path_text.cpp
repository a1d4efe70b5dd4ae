#include "editor/path_text.hpp"

#include "platform/utf8.hpp"

namespace vornmcp {

std::string path_text(const std::filesystem::path& path) { return utf8::replace_invalid(path.native()); }

}  // namespace vornmcp
