#include "app/command.hpp"

namespace vornmcp {

std::vector<Command> service_commands() { return {}; }

}  // namespace vornmcp
