// Our entry in a client's config.yaml read as a document tree: where it is, whether it is what we
// write, and whether an edit left everything else as it was.

#include "editor/yaml_document_entry.hpp"

#include <algorithm>
#include <cctype>

#include "editor/yaml_text_edit.hpp"

namespace vornmcp::yaml {
namespace {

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

// Takes the pair out of the mapping and frees it: fy_node_mapping_remove() alone would keep it
// allocated, and the library offers no way to free a pair but removing it by its key.
void remove_pair(fy_node* mapping, fy_node_pair* pair) {
  if (fy_node* value = fy_node_mapping_remove_by_key(mapping, fy_node_pair_key(pair))) fy_node_free(value);
}

void remove_item(fy_node* sequence, fy_node* item) {
  if (fy_node* removed = fy_node_sequence_remove(sequence, item)) fy_node_free(removed);
}

}  // namespace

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

}  // namespace vornmcp::yaml
