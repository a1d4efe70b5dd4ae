#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vornmcp {

// Checks a detached release signature: `signature_text` is the base64 of a raw 64-byte Ed25519
// signature over all of `body` (white space around it allowed), `public_key` the base64 of the
// raw 32-byte public key. On failure, a short reason in the panel's language.
std::expected<void, std::string> verify_release_signature(std::string_view body, std::string_view signature_text,
                                                          std::string_view public_key);

// The same check over the whole content of the open file `fd` (mapped, not copied into memory).
std::expected<void, std::string> verify_release_signature_of_file(int fd, std::string_view signature_text,
                                                                  std::string_view public_key);

// The raw 32 bytes of the base64 release key, or why it is unusable (unset, not a key).
std::expected<std::string, std::string> decode_release_key(std::string_view public_key);

// The raw bytes of base64 `text` (white space at both ends ignored), or a reason when it is not
// well-formed base64.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace vornmcp
