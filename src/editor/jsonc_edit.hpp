#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/jsonc.hpp"

namespace vornmcp {

// Bytes [begin, end) of the original text give way to `bytes`; an insertion has begin == end.
struct JsoncEdit {
  std::size_t begin;
  std::size_t end;
  std::string bytes;
};

struct JsoncEditResult {
  std::string text;
  // In text order, against the original offsets.
  std::vector<JsoncEdit> edits;
  // A trailing comma of the original that a new member now follows.
  std::optional<std::size_t> no_longer_trailing;
};

// `text` with `container` / `name` set to `value`, changing only those bytes: the member's value
// is replaced, or the member (or a whole `container` member) is inserted before the closing
// brace, in the file's own indentation and line endings. Every comment and every other byte
// stays. The caller has checked that the root is an object and that the last `container`
// member, if any, holds an object or null; the scan kept the members of both.
JsoncEditResult set_member_in_jsonc(std::string_view text, const JsoncDocument& document, std::string_view container,
                                    std::string_view name, const nlohmann::json& value);

// The original's comments and trailing commas (blank_spans) at their places in the edited text.
std::vector<JsoncSpan> blank_spans_after_edit(std::vector<JsoncSpan> spans, const JsoncEditResult& edit);

}  // namespace vornmcp
