#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/cli_discovery.hpp"
#include "install/probe_limits.hpp"
#include "install/release_download.hpp"

namespace vornmcp {

// Everything install_cli depends on; the panel fills it from the home directory, the settings and
// the machine's fixed places, tests with their own.
struct CliInstallPlan {
  std::filesystem::path home;
  // "https://HOST/dist/vornmcp-<platform>"; the signature is this plus ".sig".
  std::string download_url;
  // Base64 of the raw Ed25519 key that signs releases.
  std::string release_pubkey;
  // Trusted instead of the system's store when not empty.
  std::string ca_file;
  // Where the tool is linked into the search path, best effort.
  std::filesystem::path link_path;
  // Run with "ln" "-sf" TARGET LINK when the link cannot be made directly.
  std::vector<std::string> privileged_prefix;
  std::chrono::milliseconds download_limit = tool_download_limit;
  std::chrono::milliseconds privileged_link_limit = default_privileged_link_limit;
  std::chrono::milliseconds version_query_limit = default_version_query_limit;
  std::uint64_t tool_max_bytes = default_tool_max_bytes;
  std::uint64_t signature_max_bytes = default_signature_max_bytes;
  // Told how the tool's download comes along; may be empty.
  ProgressSink progress{};
  // Once cancelled, the install stops and answers cancelled_text, the old tool left in place.
  CancelSwitch::Token cancel{};
};

// "linux-x64", "darwin-arm64", ...: the name the download host publishes this build's tool under,
// or nothing on a platform it publishes none for.
std::optional<std::string> download_platform_word();

// "https://" + host + "/dist/vornmcp-" + platform word.
std::optional<std::string> tool_download_url(std::string_view download_host);

// The panel's plan: ~/.vorn/bin, "/usr/local/bin/vornmcp", "sudo".
CliInstallPlan default_cli_install_plan(std::filesystem::path home, std::string_view download_host,
                                        std::string release_pubkey, std::string ca_file);

// Downloads the tool (into a temporary file beside it) and its signature, checks the signature,
// renames the tool into ~/.vorn/bin (replacing a link there, never writing through it), links it
// into the search path, adds ~/.vorn/bin to PATH in the existing shell start files and answers
// {installed, path, version}. Nothing is put in place unless the signature holds; on any failure
// the temporary file is gone and the old tool stays.
std::expected<CliCheck, std::string> install_cli(const CliInstallPlan& plan);

// The start file's new text with the PATH block appended, or nothing when it already mentions
// ".vorn/bin" (also by hand, in a comment) and stays as it is.
std::optional<std::string> with_path_block(std::string_view start_file);

// Adds the PATH block to each of ~/.zshrc, ~/.bashrc and ~/.profile that exists, is UTF-8 and has
// no ".vorn/bin" yet. Never creates a start file; each problem only skips that file.
void add_path_to_start_files(const std::filesystem::path& home);

}  // namespace vornmcp
