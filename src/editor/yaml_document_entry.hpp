#pragma once

// Our entry in a libfyaml document tree: found, compared with what we write, taken out, read as
// JSON. The checks compare scalars as the clients' readers type them.

#include <libfyaml.h>

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "editor/catalogue.hpp"
#include "editor/yaml_parser.hpp"

namespace vornmcp::yaml {

// Whether the two read the same to a client: the same shape, and scalars the same once typed.
bool same_typed(fy_node* a, fy_node* b);

// Our entry in a document: the member or the last list item called "vorn", with its holder.
struct Found {
  fy_node* holder = nullptr;
  fy_node_pair* pair = nullptr;
  fy_node* node = nullptr;
};

Found find_entry(fy_document* document, const ClientEntry& client);

// Our entry alone, as a document of its own.
std::expected<DocumentOwner, std::string> expected_entry(const ClientEntry& client);

// The edited document less our entry must equal the original less its old one. Takes the entries
// out of both documents as it compares.
bool equal_but_for_entry(fy_document* original, fy_document* edited, const ClientEntry& client);

// Takes every entry of ours out of `document`; whether there was one.
bool remove_entries(fy_document* document, const ClientEntry& client);

// A node as JSON: plain true, false and null as such, every other scalar as its text.
nlohmann::json json_of(fy_node* node);

}  // namespace vornmcp::yaml
