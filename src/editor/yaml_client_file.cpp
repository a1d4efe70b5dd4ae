// Continue's and Goose's config.yaml. libfyaml's event parser gives the places of the container
// and its entries; the text is edited there in the file's own indentation, and the result is read
// back into a document tree and compared with the original one before it is accepted.

#include <libfyaml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/client_file.hpp"

namespace vornmcp {
namespace {

using ordered_json = nlohmann::ordered_json;
constexpr std::size_t none = std::string_view::npos;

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

// A quiet parser whose messages go to `diagnostics`.
struct QuietParser {
  DiagOwner diag;
  ParserOwner parser;
};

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

// ---- where things are ----

enum class NodeKind { mapping, sequence, scalar, alias };

struct NodeSpan {
  NodeKind kind = NodeKind::scalar;
  bool flow = false;
  // A scalar with no text at all (`key:` and nothing after it).
  bool empty = false;
  std::size_t begin = none;
  std::size_t end = 0;
  int column = 0;
  std::string text;
};

struct Entry {
  // The key's place, for mapping entries.
  std::size_t key_begin = none;
  NodeSpan value;
  // The entry's name: the key, or a list item's "name".
  std::string name;
};

struct Layout {
  bool has_root = false;
  NodeSpan root;
  int root_key_column = 0;
  int documents = 0;
  bool has_container = false;
  std::size_t container_key_end = 0;
  NodeSpan container;
  std::vector<Entry> entries;
};

enum class Role { root, container, item, other };

class Locator {
 public:
  Locator(fy_parser* parser, const DiagnosticText& diagnostics, std::string_view container)
      : parser_(parser), diagnostics_(diagnostics), container_(container) {}

  std::expected<Layout, std::string> locate() {
    Layout layout;
    layout_ = &layout;
    while (fy_event* event = fy_parser_parse(parser_)) {
      const fy_event_type type = event->type;
      if (type == FYET_DOCUMENT_START) ++layout.documents;
      if (type == FYET_MAPPING_START || type == FYET_SEQUENCE_START || type == FYET_SCALAR || type == FYET_ALIAS) {
        layout.has_root = true;
        layout.root = node(event, Role::root, 0);
        continue;
      }
      fy_parser_event_free(parser_, event);
    }
    if (fy_parser_get_stream_error(parser_) || failed_) {
      return std::unexpected("is not valid YAML: " + first_error(diagnostics_));
    }
    return layout;
  }

 private:
  // Reads the node that `event` opens (taking ownership of the event) and the nodes inside it.
  NodeSpan node(fy_event* event, Role role, int depth) {
    NodeSpan span;
    const fy_mark* start = fy_event_start_mark(event);
    const fy_mark* end = fy_event_end_mark(event);
    if (start != nullptr) {
      span.begin = start->input_pos;
      span.column = start->column;
    }
    if (end != nullptr) span.end = end->input_pos;
    switch (event->type) {
      case FYET_SCALAR: {
        span.kind = NodeKind::scalar;
        std::size_t length = 0;
        const char* text = fy_token_get_text(event->scalar.value, &length);
        span.text.assign(text != nullptr ? text : "", text != nullptr ? length : 0);
        const fy_scalar_style style = fy_token_scalar_style(event->scalar.value);
        if (start == nullptr) {
          span.empty = true;
        } else if (style == FYSS_SINGLE_QUOTED || style == FYSS_DOUBLE_QUOTED) {
          // The marks are those of the text inside the quotes.
          span.begin -= 1;
          span.end += 1;
          span.column -= 1;
        }
        fy_parser_event_free(parser_, event);
        return span;
      }
      case FYET_ALIAS:
        span.kind = NodeKind::alias;
        fy_parser_event_free(parser_, event);
        return span;
      case FYET_MAPPING_START:
      case FYET_SEQUENCE_START:
        break;
      default:
        fy_parser_event_free(parser_, event);
        failed_ = true;
        return span;
    }
    const bool mapping = event->type == FYET_MAPPING_START;
    span.kind = mapping ? NodeKind::mapping : NodeKind::sequence;
    span.flow = fy_event_get_node_style(event) == FYNS_FLOW;
    fy_parser_event_free(parser_, event);

    bool first = true;
    while (fy_event* child = fy_parser_parse(parser_)) {
      if (child->type == FYET_MAPPING_END || child->type == FYET_SEQUENCE_END) {
        if (span.flow) {
          if (const fy_mark* close = fy_event_end_mark(child)) span.end = std::max(span.end, close->input_pos);
        }
        fy_parser_event_free(parser_, child);
        return span;
      }
      if (mapping) {
        const NodeSpan key = node(child, Role::other, depth + 1);
        fy_event* value_event = fy_parser_parse(parser_);
        if (value_event == nullptr) {
          failed_ = true;
          return span;
        }
        const Role value_role = role == Role::root && key.kind == NodeKind::scalar && key.text == container_
                                    ? Role::container
                                    : Role::other;
        const NodeSpan value = node(value_event, value_role, depth + 1);
        span.end = std::max({span.end, key.end, value.end});
        if (role == Role::root) {
          if (first) layout_->root_key_column = key.column;
          if (value_role == Role::container) {
            layout_->has_container = true;
            layout_->container_key_end = key.end;
            layout_->container = value;
          }
        } else if (role == Role::container) {
          layout_->entries.push_back({key.begin, value, key.kind == NodeKind::scalar ? key.text : std::string()});
        } else if (role == Role::item && key.kind == NodeKind::scalar && key.text == "name" &&
                   value.kind == NodeKind::scalar) {
          item_name_ = value.text;
        }
      } else {
        if (role == Role::container) item_name_.clear();
        const NodeSpan item = node(child, role == Role::container ? Role::item : Role::other, depth + 1);
        span.end = std::max(span.end, item.end);
        if (role == Role::container) layout_->entries.push_back({none, item, item_name_});
      }
      first = false;
      if (failed_) return span;
    }
    failed_ = true;
    return span;
  }

  fy_parser* parser_;
  const DiagnosticText& diagnostics_;
  std::string_view container_;
  Layout* layout_ = nullptr;
  std::string item_name_;
  bool failed_ = false;
};

std::expected<Layout, std::string> locate(std::string_view text, const ClientEntry& client) {
  DiagnosticText diagnostics;
  QuietParser quiet = quiet_parser(diagnostics);
  if (!quiet.parser || fy_parser_set_string(quiet.parser.get(), text.data(), text.size()) != 0) {
    return std::unexpected("invalid YAML");
  }
  return Locator(quiet.parser.get(), diagnostics, client.container).locate();
}

// ---- how our entry is written ----

bool plain_is_safe(std::string_view text) {
  if (text.empty()) return false;
  for (std::string_view word : {"true", "false", "null", "yes", "no", "on", "off", "~"}) {
    if (text.size() == word.size() &&
        std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) { return std::tolower(a) == b; })) {
      return false;
    }
  }
  if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '.' || text[0] == '+') return false;
  return std::ranges::all_of(text, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '/'; });
}

std::string scalar_text(const ordered_json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    return plain_is_safe(text) ? text : value.dump();
  }
  if (value.is_object() && value.empty()) return "{}";
  if (value.is_array() && value.empty()) return "[]";
  return value.dump();
}

std::string flow_text(const ordered_json& value) {
  if (value.is_object() && !value.empty()) {
    std::string out = "{";
    for (const auto& [key, item] : value.items()) out += (out.size() > 1 ? ", " : "") + key + ": " + flow_text(item);
    return out + "}";
  }
  if (value.is_array() && !value.empty()) {
    std::string out = "[";
    for (const auto& item : value) out += (out.size() > 1 ? ", " : "") + flow_text(item);
    return out + "]";
  }
  return scalar_text(value);
}

// The members of `value` as block lines at `column`; the first line carries no indentation
// (it follows whatever the caller put before it) and the last no line end.
std::string block_text(const ordered_json& value, int column, std::string_view line_end) {
  const std::string indent(static_cast<std::size_t>(column), ' ');
  std::string out;
  for (const auto& [key, item] : value.items()) {
    if (!out.empty()) out += std::string(line_end) + indent;
    out += key + ":";
    if (item.is_array() && !item.empty()) {
      for (const auto& element : item) out += std::string(line_end) + indent + "  - " + flow_text(element);
    } else if (item.is_object() && !item.empty()) {
      out += std::string(line_end) + indent + "  " + block_text(item, column + 2, line_end);
    } else {
      out += " " + scalar_text(item);
    }
  }
  return out;
}

std::string line_end_of(std::string_view text) { return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n"; }

// The end of the line holding `at`, before its line break.
std::size_t end_of_line(std::string_view text, std::size_t at) {
  const std::size_t newline = text.find_first_of("\r\n", at);
  return newline == std::string_view::npos ? text.size() : newline;
}

std::size_t start_of_line(std::string_view text, std::size_t at) {
  const std::size_t newline = text.rfind('\n', at == 0 ? 0 : at - 1);
  return at == 0 || newline == std::string_view::npos ? 0 : newline + 1;
}

// Our entry as it sits in the container: a member's value, or a list item.
std::string entry_block(const ClientEntry& client, int column, std::string_view line_end, bool as_item) {
  const ordered_json entry = client.server_entry();
  if (as_item) return "- " + block_text(entry, column + 2, line_end);
  return std::string(server_name) + ":" + std::string(line_end) + std::string(static_cast<std::size_t>(column + 2), ' ') +
         block_text(entry, column + 2, line_end);
}

std::string entry_flow(const ClientEntry& client, bool as_item) {
  const std::string flow = flow_text(client.server_entry());
  return as_item ? flow : std::string(server_name) + ": " + flow;
}

struct Edit {
  std::size_t begin;
  std::size_t end;
  std::string bytes;
};

std::expected<Edit, std::string> plan_edit(std::string_view text, const Layout& layout, const ClientEntry& client) {
  const std::string line_end = line_end_of(text);
  const bool as_item = client.placement == Placement::named_list_item;
  const std::string container(client.container);
  const int root_column = layout.root_key_column;

  const bool empty_root = !layout.has_root || (layout.root.kind == NodeKind::scalar && layout.root.empty);
  if (!empty_root && (layout.root.kind != NodeKind::mapping || layout.root.flow)) {
    return std::unexpected("does not hold a YAML mapping in block form");
  }
  if (layout.documents > 1) return std::unexpected("holds more than one YAML document");

  if (!layout.has_container) {
    std::string bytes;
    if (!text.empty() && !text.ends_with('\n')) bytes += line_end;
    bytes += std::string(static_cast<std::size_t>(root_column), ' ') + container + ":" + line_end +
             std::string(static_cast<std::size_t>(root_column + 2), ' ') +
             entry_block(client, root_column + 2, line_end, as_item) + line_end;
    return Edit{text.size(), text.size(), bytes};
  }

  const NodeSpan& holder = layout.container;
  const NodeKind wanted = as_item ? NodeKind::sequence : NodeKind::mapping;
  if (holder.kind == NodeKind::scalar && holder.empty) {
    // `container:` with nothing after it: the entry goes on the lines below the key.
    const std::size_t at = end_of_line(text, layout.container_key_end);
    return Edit{at, at, line_end + std::string(static_cast<std::size_t>(root_column + 2), ' ') +
                            entry_block(client, root_column + 2, line_end, as_item)};
  }
  if (holder.kind == NodeKind::scalar && (holder.text == "null" || holder.text == "~" || holder.text == "Null" || holder.text == "NULL")) {
    return Edit{holder.begin, holder.end, as_item ? "[" + entry_flow(client, true) + "]" : "{" + entry_flow(client, false) + "}"};
  }
  if (holder.kind != wanted) {
    return std::unexpected("has a \"" + container + "\" entry that is not a " + (as_item ? "list" : "mapping"));
  }

  const Entry* existing = nullptr;
  for (const Entry& entry : layout.entries) {
    if (entry.name == server_name) existing = &entry;
  }
  if (existing != nullptr) {
    const NodeSpan& value = existing->value;
    if (value.kind == NodeKind::mapping && !value.flow && value.begin != none) {
      // A block mapping: its lines give way to ours, at the same indentation.
      const std::size_t end = end_of_line(text, value.end == 0 ? value.begin : value.end - 1);
      const ordered_json entry = client.server_entry();
      return Edit{value.begin, end, block_text(entry, value.column, line_end)};
    }
    if (value.empty) {
      if (as_item || existing->key_begin == none) return std::unexpected("has an empty \"" + container + "\" item");
      const std::size_t at = end_of_line(text, existing->key_begin);
      const int column = static_cast<int>(existing->key_begin - start_of_line(text, existing->key_begin));
      return Edit{at, at, line_end + std::string(static_cast<std::size_t>(column + 2), ' ') +
                              block_text(client.server_entry(), column + 2, line_end)};
    }
    if (value.begin == none) return std::unexpected("has a \"" + std::string(server_name) + "\" entry it cannot replace");
    return Edit{value.begin, value.end, flow_text(client.server_entry())};
  }

  if (holder.flow) {
    // Before the closing bracket; "{}" and "[]" take the entry alone.
    const std::size_t closing = holder.end - 1;
    return Edit{closing, closing, (layout.entries.empty() ? "" : ", ") + entry_flow(client, as_item)};
  }
  // After the line of the container's last entry, at the column of its first one.
  const int column = layout.entries.empty() ? holder.column
                     : as_item             ? holder.column
                                           : static_cast<int>(layout.entries.front().key_begin -
                                                              start_of_line(text, layout.entries.front().key_begin));
  const std::size_t at = end_of_line(text, holder.end == 0 ? holder.begin : holder.end - 1);
  return Edit{at, at, line_end + std::string(static_cast<std::size_t>(column), ' ') + entry_block(client, column, line_end, as_item)};
}

// ---- how our entry is taken out ----

bool only_separators(std::string_view text) {
  return text.find_first_not_of(" \t\r\n,") == std::string_view::npos;
}

// Where an entry starts: its key, or for a list item its node.
std::size_t entry_begin(const Entry& entry) { return entry.key_begin != none ? entry.key_begin : entry.value.begin; }

std::size_t past_line_break(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '\r') ++at;
  if (at < text.size() && text[at] == '\n') ++at;
  return at;
}

std::string cannot_remove() { return "could not be edited without changing other settings"; }

// The cuts that take every entry of ours out of the container, in text order.
std::expected<std::vector<Edit>, std::string> plan_removal(std::string_view text, const Layout& layout) {
  const std::vector<Entry>& entries = layout.entries;
  const NodeSpan& holder = layout.container;
  std::vector<bool> ours(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) ours[i] = entries[i].name == server_name;
  const bool all_ours = std::ranges::all_of(ours, [](bool is_ours) { return is_ours; });
  std::vector<Edit> cuts;

  if (holder.flow) {
    // Each run of our entries goes with the commas that join it to the rest; nothing but
    // separators may lie between them, so no comment is lost.
    for (std::size_t first = 0; first < entries.size(); ++first) {
      if (!ours[first]) continue;
      std::size_t last = first;
      while (last + 1 < entries.size() && ours[last + 1]) ++last;
      for (std::size_t i = first; i <= last; ++i) {
        if (entries[i].value.begin == none || entry_begin(entries[i]) == none) return std::unexpected(cannot_remove());
      }
      Edit cut{};
      if (last + 1 < entries.size()) {
        cut = {entry_begin(entries[first]), entry_begin(entries[last + 1]), {}};
      } else if (first > 0) {
        if (entries[first - 1].value.begin == none) return std::unexpected(cannot_remove());
        cut = {entries[first - 1].value.end, entries[last].value.end, {}};
      } else {
        cut = {holder.begin + 1, holder.end - 1, {}};
      }
      std::size_t at = cut.begin;
      for (std::size_t i = first; i <= last; ++i) {
        const std::size_t begin = std::max(entry_begin(entries[i]), at);
        if (!only_separators(text.substr(at, begin - at))) return std::unexpected(cannot_remove());
        at = std::max(at, entries[i].value.end);
      }
      if (at < cut.end && !only_separators(text.substr(at, cut.end - at))) return std::unexpected(cannot_remove());
      cuts.push_back(std::move(cut));
      first = last;
    }
    return cuts;
  }

  // A block container: each of our entries starts its own line and takes its lines with it.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!ours[i]) continue;
    const Entry& entry = entries[i];
    const std::size_t begin = entry_begin(entry);
    if (begin == none) return std::unexpected(cannot_remove());
    const std::size_t line = start_of_line(text, begin);
    const std::string_view lead = text.substr(line, begin - line);
    const bool own_line = entry.key_begin != none ? lead.find_first_not_of(" \t") == std::string_view::npos
                                                  : lead.find_first_not_of(" \t") != std::string_view::npos &&
                                                        lead.find_first_not_of(" \t-") == std::string_view::npos;
    if (!own_line) return std::unexpected(cannot_remove());
    const std::size_t last_line = entry.value.begin == none || entry.value.end == 0 ? begin : entry.value.end - 1;
    cuts.push_back({line, past_line_break(text, end_of_line(text, std::max(begin, last_line))), {}});
  }
  if (all_ours) {
    // The container stays, empty, as the client's own key: `{}` or `[]` after its colon.
    std::size_t colon = layout.container_key_end;
    while (colon < text.size() && (text[colon] == ' ' || text[colon] == '\t')) ++colon;
    if (colon >= text.size() || text[colon] != ':') return std::unexpected(cannot_remove());
    const bool list = holder.kind == NodeKind::sequence;
    cuts.insert(cuts.begin(), Edit{colon + 1, colon + 1, list ? " []" : " {}"});
  }
  return cuts;
}

// ---- comparing what was read ----

// A scalar as the clients' readers type it: quoted text is a string, plain text may be more.
std::string typed_scalar(fy_node* node) {
  std::size_t length = 0;
  const char* text = fy_node_get_scalar(node, &length);
  std::string value(text != nullptr ? text : "", text != nullptr ? length : 0);
  const fy_node_style style = fy_node_get_style(node);
  if (style != FYNS_PLAIN) return "s:" + value;
  std::string lower = value;
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "true" || lower == "false") return "b:" + lower;
  if (lower.empty() || lower == "null" || lower == "~") return "z:";
  return "p:" + value;
}

bool same_typed(fy_node* a, fy_node* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (fy_node_get_type(a) != fy_node_get_type(b)) return false;
  switch (fy_node_get_type(a)) {
    case FYNT_SCALAR:
      return typed_scalar(a) == typed_scalar(b);
    case FYNT_SEQUENCE: {
      if (fy_node_sequence_item_count(a) != fy_node_sequence_item_count(b)) return false;
      void* left = nullptr;
      void* right = nullptr;
      while (fy_node* item = fy_node_sequence_iterate(a, &left)) {
        if (!same_typed(item, fy_node_sequence_iterate(b, &right))) return false;
      }
      return true;
    }
    case FYNT_MAPPING: {
      if (fy_node_mapping_item_count(a) != fy_node_mapping_item_count(b)) return false;
      void* iterator = nullptr;
      while (fy_node_pair* pair = fy_node_mapping_iterate(a, &iterator)) {
        fy_node* key = fy_node_pair_key(pair);
        if (key == nullptr || !fy_node_is_scalar(key)) return false;
        std::size_t length = 0;
        const char* name = fy_node_get_scalar(key, &length);
        if (!same_typed(fy_node_pair_value(pair), fy_node_mapping_lookup_by_string(b, name, length))) return false;
      }
      return true;
    }
  }
  return false;
}

// Our entry in a document: the member or the last list item called "vorn", with its holder.
struct Found {
  fy_node* holder = nullptr;
  fy_node_pair* pair = nullptr;
  fy_node* node = nullptr;
};

Found find_entry(fy_document* document, const ClientEntry& client) {
  Found found;
  fy_node* root = fy_document_root(document);
  if (root == nullptr || !fy_node_is_mapping(root)) return found;
  found.holder = fy_node_mapping_lookup_by_string(root, client.container.data(), client.container.size());
  if (found.holder == nullptr) return found;
  if (client.placement == Placement::named_member && fy_node_is_mapping(found.holder)) {
    found.pair = fy_node_mapping_lookup_pair_by_string(found.holder, server_name.data(), server_name.size());
    if (found.pair != nullptr) found.node = fy_node_pair_value(found.pair);
  } else if (client.placement == Placement::named_list_item && fy_node_is_sequence(found.holder)) {
    void* iterator = nullptr;
    while (fy_node* item = fy_node_sequence_iterate(found.holder, &iterator)) {
      if (!fy_node_is_mapping(item)) continue;
      fy_node* name = fy_node_mapping_lookup_by_string(item, "name", 4);
      std::size_t length = 0;
      const char* text = name != nullptr && fy_node_is_scalar(name) ? fy_node_get_scalar(name, &length) : nullptr;
      if (text != nullptr && std::string_view(text, length) == server_name) found.node = item;
    }
  }
  return found;
}

std::expected<DocumentOwner, std::string> expected_entry(const ClientEntry& client) {
  return build_document(block_text(client.server_entry(), 0, "\n") + "\n");
}

// Takes the pair out of the mapping and frees it: fy_node_mapping_remove() alone would keep it
// allocated, and the library offers no way to free a pair but removing it by its key.
void remove_pair(fy_node* mapping, fy_node_pair* pair) {
  if (fy_node* value = fy_node_mapping_remove_by_key(mapping, fy_node_pair_key(pair))) fy_node_free(value);
}

void remove_item(fy_node* sequence, fy_node* item) {
  if (fy_node* removed = fy_node_sequence_remove(sequence, item)) fy_node_free(removed);
}

// The edited document less our entry must equal the original less its old one.
bool equal_but_for_entry(fy_document* original, fy_document* edited, const ClientEntry& client) {
  auto expected = expected_entry(client);
  const Found now = find_entry(edited, client);
  if (!expected || now.node == nullptr || !same_typed(now.node, fy_document_root(expected->get()))) return false;
  if (now.pair != nullptr) {
    remove_pair(now.holder, now.pair);
  } else {
    remove_item(now.holder, now.node);
  }
  const Found before = find_entry(original, client);
  fy_node* original_root = fy_document_root(original);
  fy_node* edited_root = fy_document_root(edited);
  if (before.node != nullptr) {
    if (before.pair != nullptr) {
      remove_pair(before.holder, before.pair);
    } else {
      remove_item(before.holder, before.node);
    }
  } else if (before.holder == nullptr || fy_node_is_scalar(before.holder)) {
    // The container was missing or empty: ours was its only content.
    const bool empty = fy_node_is_mapping(now.holder) ? fy_node_mapping_is_empty(now.holder)
                                                      : fy_node_sequence_is_empty(now.holder);
    if (!empty) return false;
    remove_pair(edited_root,
                fy_node_mapping_lookup_pair_by_string(edited_root, client.container.data(), client.container.size()));
    if (before.holder != nullptr) {
      remove_pair(original_root, fy_node_mapping_lookup_pair_by_string(original_root, client.container.data(),
                                                                       client.container.size()));
    }
  }
  if (original_root == nullptr || (fy_node_is_scalar(original_root) && fy_node_get_scalar_length(original_root) == 0)) {
    return fy_node_mapping_is_empty(edited_root);
  }
  return fy_node_compare(original_root, edited_root);
}

// Takes every entry of ours out of `document`; whether there was one.
bool remove_entries(fy_document* document, const ClientEntry& client) {
  bool removed = false;
  for (Found found = find_entry(document, client); found.node != nullptr; found = find_entry(document, client)) {
    if (found.pair != nullptr) {
      remove_pair(found.holder, found.pair);
    } else {
      remove_item(found.holder, found.node);
    }
    removed = true;
  }
  return removed;
}

// A node as JSON: plain true, false and null as such, every other scalar as its text.
nlohmann::json json_of(fy_node* node) {
  if (node == nullptr) return nullptr;
  switch (fy_node_get_type(node)) {
    case FYNT_MAPPING: {
      nlohmann::json object = nlohmann::json::object();
      void* iterator = nullptr;
      while (fy_node_pair* pair = fy_node_mapping_iterate(node, &iterator)) {
        fy_node* key = fy_node_pair_key(pair);
        std::size_t length = 0;
        const char* name = key != nullptr && fy_node_is_scalar(key) ? fy_node_get_scalar(key, &length) : nullptr;
        if (name != nullptr) object[std::string(name, length)] = json_of(fy_node_pair_value(pair));
      }
      return object;
    }
    case FYNT_SEQUENCE: {
      nlohmann::json items = nlohmann::json::array();
      void* iterator = nullptr;
      while (fy_node* item = fy_node_sequence_iterate(node, &iterator)) items.push_back(json_of(item));
      return items;
    }
    case FYNT_SCALAR:
      break;
  }
  const std::string typed = typed_scalar(node);
  if (typed == "b:true") return true;
  if (typed == "b:false") return false;
  if (typed == "z:") return nullptr;
  return typed.substr(2);
}

}  // namespace

std::string new_yaml_file(const ClientEntry& client) {
  std::string text;
  // Continue reads a config only with its name, version and schema.
  if (client.placement == Placement::named_list_item) text = "name: Local Config\nversion: 1.0.0\nschema: v1\n";
  return text + std::string(client.container) + ":\n  " + entry_block(client, 2, "\n", client.placement == Placement::named_list_item) + "\n";
}

std::expected<EntryState, std::string> yaml_entry_state(std::string_view text, const ClientEntry& client) {
  auto document = build_document(text);
  if (!document) return std::unexpected(document.error());
  const Found found = find_entry(document->get(), client);
  if (found.node == nullptr) return EntryState::absent;
  auto expected = expected_entry(client);
  return expected && same_typed(found.node, fy_document_root(expected->get())) ? EntryState::current
                                                                               : EntryState::different;
}

std::expected<std::string, std::string> yaml_with_entry(std::string_view text, const ClientEntry& client) {
  auto original = build_document(text);
  if (!original) return std::unexpected(original.error());
  auto layout = locate(text, client);
  if (!layout) return std::unexpected(layout.error());
  auto edit = plan_edit(text, *layout, client);
  if (!edit) return std::unexpected(edit.error());

  std::string edited(text.substr(0, edit->begin));
  edited += edit->bytes;
  edited += text.substr(edit->end);
  auto reread = build_document(edited);
  if (!reread || !equal_but_for_entry(original->get(), reread->get(), client)) {
    return std::unexpected("could not be edited without changing other settings");
  }
  return edited;
}

std::expected<std::optional<std::string>, std::string> yaml_without_entry(std::string_view text,
                                                                          const ClientEntry& client) {
  auto original = build_document(text);
  if (!original) return std::unexpected(original.error());
  if (find_entry(original->get(), client).node == nullptr) return std::nullopt;
  auto layout = locate(text, client);
  if (!layout) return std::unexpected(layout.error());
  if (layout->documents > 1) return std::unexpected("holds more than one YAML document");
  auto cuts = plan_removal(text, *layout);
  if (!cuts) return std::unexpected(cuts.error());

  std::string edited;
  std::size_t copied = 0;
  for (const Edit& cut : *cuts) {
    edited += text.substr(copied, cut.begin - copied);
    edited += cut.bytes;
    copied = cut.end;
  }
  edited += text.substr(copied);

  auto reread = build_document(edited);
  remove_entries(original->get(), client);
  if (!reread || find_entry(reread->get(), client).node != nullptr ||
      !fy_node_compare(fy_document_root(original->get()), fy_document_root(reread->get()))) {
    return std::unexpected(cannot_remove());
  }
  return std::optional<std::string>(std::move(edited));
}

std::expected<std::optional<nlohmann::json>, std::string> yaml_entry_value(std::string_view text,
                                                                           const ClientEntry& client) {
  auto document = build_document(text);
  if (!document) return std::unexpected(document.error());
  const Found found = find_entry(document->get(), client);
  if (found.node == nullptr) return std::nullopt;
  return std::optional<nlohmann::json>(json_of(found.node));
}

}  // namespace vornmcp
