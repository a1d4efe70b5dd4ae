#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "editor/catalogue.hpp"

namespace vornmcp {

// What a client's file holds under our server's name.
enum class EntryState { absent, current, different };

// The writers of each format answer the same three questions. Their error texts describe the
// file's problem ("is not valid YAML: ...") and are completed with the file's path by the caller.

// An edit or removal whose result, read back, differed from what was meant: nothing is written.
inline constexpr std::string_view edit_refused = "could not be edited without changing other settings";

// The contents of a new file that holds only our server (and what the client requires beside it).
std::string new_json_file(const ClientEntry& client);
std::string new_toml_file(const ClientEntry& client);
std::string new_yaml_file(const ClientEntry& client);

// Whether `text` holds our server as we write it; an error when the client could not read the file.
std::expected<EntryState, std::string> json_entry_state(std::string_view text, const ClientEntry& client);
std::expected<EntryState, std::string> toml_entry_state(std::string_view text, const ClientEntry& client);
std::expected<EntryState, std::string> yaml_entry_state(std::string_view text, const ClientEntry& client);

// `text` with our server set, every other byte as it was. The result has been read back with a
// library reader of the format and found equal to the original plus exactly our entry.
std::expected<std::string, std::string> json_with_entry(std::string_view text, const ClientEntry& client);
std::expected<std::string, std::string> toml_with_entry(std::string_view text, const ClientEntry& client);
std::expected<std::string, std::string> yaml_with_entry(std::string_view text, const ClientEntry& client);

// `text` without our server, every other byte as it was (an object or list it leaves empty stays,
// empty), or nothing when the file does not hold it. The result has been read back and found
// equal to the original less exactly our entry.
std::expected<std::optional<std::string>, std::string> json_without_entry(std::string_view text,
                                                                          const ClientEntry& client);
std::expected<std::optional<std::string>, std::string> toml_without_entry(std::string_view text,
                                                                          const ClientEntry& client);
std::expected<std::optional<std::string>, std::string> yaml_without_entry(std::string_view text,
                                                                          const ClientEntry& client);

// What the file holds under our server's name, as JSON (TOML dates and YAML scalars as text), or
// nothing when it does not hold it.
std::expected<std::optional<nlohmann::json>, std::string> json_entry_value(std::string_view text,
                                                                           const ClientEntry& client);
std::expected<std::optional<nlohmann::json>, std::string> toml_entry_value(std::string_view text,
                                                                           const ClientEntry& client);
std::expected<std::optional<nlohmann::json>, std::string> yaml_entry_value(std::string_view text,
                                                                           const ClientEntry& client);

}  // namespace vornmcp
