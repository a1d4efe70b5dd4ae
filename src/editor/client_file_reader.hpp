#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "editor/catalogue.hpp"
#include "editor/client_file.hpp"

namespace vornmcp {

// "Config file <path> <problem>", the form of every error about a client's file.
std::string client_file_error(const std::filesystem::path& path, std::string_view problem);

// The file's text, or nothing when there is no file at the path. Refuses what is not a regular
// file, what is larger than the client's limit and what is not UTF-8 text.
std::expected<std::optional<std::string>, std::string> read_client_file(const std::filesystem::path& path,
                                                                        const ClientEntry& client);

// The writer of the client's format.
std::string new_client_file(const ClientEntry& client);
std::expected<EntryState, std::string> client_entry_state(std::string_view text, const ClientEntry& client);
std::expected<std::string, std::string> client_file_with_entry(std::string_view text, const ClientEntry& client);
std::expected<std::optional<std::string>, std::string> client_file_without_entry(std::string_view text,
                                                                                 const ClientEntry& client);
std::expected<std::optional<nlohmann::json>, std::string> client_entry_value(std::string_view text,
                                                                             const ClientEntry& client);

}  // namespace vornmcp
