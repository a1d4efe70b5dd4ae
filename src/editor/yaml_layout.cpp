// The places of the container and its entries in a client's config.yaml, from one pass over
// libfyaml's event stream.

#include "editor/yaml_layout.hpp"

#include <libfyaml.h>

#include <algorithm>

#include "editor/yaml_parser.hpp"

namespace vornmcp::yaml {
namespace {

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

}  // namespace

std::expected<Layout, std::string> locate(std::string_view text, const ClientEntry& client) {
  DiagnosticText diagnostics;
  QuietParser quiet = quiet_parser(diagnostics);
  if (!quiet.parser || fy_parser_set_string(quiet.parser.get(), text.data(), text.size()) != 0) {
    return std::unexpected("invalid YAML");
  }
  return Locator(quiet.parser.get(), diagnostics, client.container).locate();
}

}  // namespace vornmcp::yaml
