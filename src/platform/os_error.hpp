#pragma once

#include <string>

namespace vornmcp {

// The system's description of `error` followed by " (os error N)", e.g.
// "No such file or directory (os error 2)". This is the form every command uses for a failed
// file or process operation.
std::string os_error_text(int error);

}  // namespace vornmcp
