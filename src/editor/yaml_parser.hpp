#pragma once

// libfyaml's parser for a client's config.yaml, quiet: its messages are kept for the error text
// ("line 3, column 2: duplicate key") instead of going to standard error.

#include <libfyaml.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vornmcp::yaml {

struct ParserDeleter {
  void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};
struct DocumentDeleter {
  void operator()(fy_document* document) const { fy_document_destroy(document); }
};
using ParserOwner = std::unique_ptr<fy_parser, ParserDeleter>;
using DocumentOwner = std::unique_ptr<fy_document, DocumentDeleter>;

// libfyaml's messages ("<input>:3:2: error: duplicate key"), kept for the error text.
struct DiagnosticText {
  std::string text;
  static void append(fy_diag*, void* user, const char* buffer, std::size_t length) {
    static_cast<DiagnosticText*>(user)->text.append(buffer, length);
  }
};

struct DiagDeleter {
  void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};
using DiagOwner = std::unique_ptr<fy_diag, DiagDeleter>;

// The first error as "line 3, column 2: duplicate key".
std::string first_error(const DiagnosticText& diagnostics);

// A quiet parser whose messages go to `diagnostics`.
struct QuietParser {
  DiagOwner diag;
  ParserOwner parser;
};

QuietParser quiet_parser(DiagnosticText& diagnostics);

// The document `text` holds; a file of comments only reads as an empty document.
std::expected<DocumentOwner, std::string> build_document(std::string_view text);

}  // namespace vornmcp::yaml
