// Building libfyaml documents from a client's config.yaml, with the parser's first error as the
// text that tells the user what is wrong with the file.

#include "editor/yaml_parser.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/utf8.hpp"

namespace vornmcp::yaml {

// The first error as "line 3, column 2: duplicate key".
std::string first_error(const DiagnosticText& diagnostics) {
  std::string_view text = diagnostics.text;
  text = text.substr(0, text.find('\n'));
  const std::size_t marker = text.find(": error: ");
  if (marker == std::string_view::npos) return "invalid YAML";
  const std::string_view message = text.substr(marker + 9);
  std::string_view place = text.substr(0, marker);
  const std::size_t column_colon = place.rfind(':');
  const std::size_t line_colon = column_colon == std::string_view::npos ? column_colon : place.rfind(':', column_colon - 1);
  if (line_colon == std::string_view::npos) return std::string(message);
  return "line " + std::string(place.substr(line_colon + 1, column_colon - line_colon - 1)) + ", column " +
         std::string(place.substr(column_colon + 1)) + ": " + std::string(message);
}

QuietParser quiet_parser(DiagnosticText& diagnostics) {
  fy_diag_cfg diag_config{};
  fy_diag_cfg_default(&diag_config);
  diag_config.fp = nullptr;
  diag_config.output_fn = &DiagnosticText::append;
  diag_config.user = &diagnostics;
  diag_config.colorize = false;
  QuietParser quiet;
  quiet.diag.reset(fy_diag_create(&diag_config));
  fy_parse_cfg config{};
  config.flags = static_cast<fy_parse_cfg_flags>(FYPCF_DEFAULT_PARSE);
  config.diag = quiet.diag.get();
  quiet.parser.reset(fy_parser_create(&config));
  return quiet;
}

std::expected<DocumentOwner, std::string> build_document(std::string_view text) {
  // libfyaml 0.8 loops for ever on a directive line ("%…") holding a byte that is not UTF-8.
  if (!utf8::is_valid(text)) return std::unexpected("is not valid UTF-8 text");
  // YAML allows no control characters but tab and line breaks; libfyaml takes some all the same.
  if (auto control = std::ranges::find_if(text, [](char c) { return (c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; });
      control != text.end()) {
    return std::unexpected("holds a control character (byte " + std::to_string(control - text.begin() + 1) +
                           "), which YAML does not allow");
  }
  // Lines ended by a CR alone read as YAML, but the edits are made in lines ended by LF or CRLF.
  for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
    if (cr + 1 == text.size() || text[cr + 1] != '\n') {
      return std::unexpected("ends its lines with CR alone, which the panel does not edit");
    }
  }
  DiagnosticText diagnostics;
  QuietParser quiet = quiet_parser(diagnostics);
  fy_parser* parser = quiet.parser.get();
  // The document's scalars point into its input, so the input is a copy the document owns.
  char* input = static_cast<char*>(std::malloc(text.size() + 1));
  if (input == nullptr) return std::unexpected("invalid YAML");
  std::memcpy(input, text.data(), text.size());
  input[text.size()] = '\0';
  if (parser == nullptr || fy_parser_set_malloc_string(parser, input, text.size()) != 0) {
    std::free(input);
    return std::unexpected("invalid YAML");
  }
  DocumentOwner document(fy_parse_load_document(parser));
  if (fy_parser_get_stream_error(parser)) return std::unexpected("is not valid YAML: " + first_error(diagnostics));
  // A file of comments only holds no document: it reads as an empty one.
  if (!document) document.reset(fy_document_create(nullptr));
  if (!document) return std::unexpected("invalid YAML");
  return document;
}

}  // namespace vornmcp::yaml
