#pragma once

#include "app/app_context.hpp"

namespace vornmcp {

// Starts `<executable_dir>/binaries/vornmcp serve` once, records its pid in the context's
// SidecarState and reports the outcome on standard error. Runs on a worker; never throws.
void start_service(AppContext& context);

}  // namespace vornmcp
