#pragma once

#include <string>
#include <string_view>

namespace vornmcp {

// Sixteen hex digits of the 64-bit FNV-1a hash of `bytes`: a stable, short part of a file name that
// keeps different inputs apart. Not a secret and not proof against a chosen collision.
std::string name_hash(std::string_view bytes);

}  // namespace vornmcp
